// Quick verification (key "7") of arbitrary image files against the
// simulated receiver: it never changes the flash, ends through its refusal
// (status 1 after the key) or returns with the file closed, and says what
// the header held. Inputs stay below a sector of data, so spot checks are
// in the test suite.
#include "fuzz/fuzz_receiver.h"
#include "fuzz/fuzz_support.h"
#include "jobs/image_commands.h"
#include "image/image_format.h"

using namespace fuzz_receiver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    Receiver &receiver = fresh_receiver();
    const std::string &name = image_from(data, size);
    std::string script = name + "\nk";
    ScriptedConsole &con = fuzz_console(reinterpret_cast<const uint8_t *>(script.data()), script.size());
    int status = -1;
    try {
        quick_verify();
    } catch (const FuzzProgramEnded &e) {
        status = e.status;
    }
    uint32_t address = field(data, size, 4), length = field(data, size, 8);
    bool names_a_sector = address >= 0xBFC00000u && address <= 0xBFCF0000u && (address & 0xFFFF) == 0;
    char tail[128];
    if (!names_a_sector) {
        std::snprintf(tail, sizeof tail, "\nLa direccion %08X no existe", address);
        if (status != -1 || !ends_with(con.output, tail)) fuzz_fail("an address that names no sector");
    } else if (length == 0 || (length >> 1) > 0x100000u || size < 12 + 2 * size_t(length >> 1)) {
        if (status != 1 || !ends_with(con.output, "\nPulsa una tecla para finalizar\n")) fuzz_fail("refusal");
    } else {
        std::snprintf(tail, sizeof tail, "\nDireccion inicio: %08X\nDireccion fin: %08X\n\n", address,
                      address + 2 * (length >> 1) - 1);
        if (status != -1 || !ends_with(con.output, tail)) fuzz_fail("start and end");
    }
    if (status == -1 && image_file != nullptr) fuzz_fail("image left open");
    const uint16_t *flash = receiver.flash().array();
    for (uint32_t w = 0; w < FLASH_WORDS; ++w)
        if (flash[w] != former_word(w)) fuzz_fail("verification changed the flash");
    if (!receiver.faults().empty()) fuzz_fail("the receiver recorded a bus fault");
    return 0;
}
