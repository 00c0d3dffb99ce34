// Programming (key "3") of arbitrary image files into the simulated
// receiver, confirmed at once. Either the file is refused before anything
// is erased (status 1 after the key), or the command returns with the image
// in exactly the sectors it names and every other word as it was, and the
// receiver never saw a bus fault. Inputs are at most 256 words of data, so
// one run touches at most one sector and stays quick; the multi-sector runs
// are in the test suite.
#include <vector>

#include "flash/sector_map.h"
#include "fuzz/fuzz_receiver.h"
#include "fuzz/fuzz_support.h"
#include "jobs/image_commands.h"
#include "image/image_format.h"

using namespace fuzz_receiver;

namespace {

constexpr size_t LONGEST_INPUT = 12 + 2 * 256 + 1;

// The flash after the command, as the hardware must end up: each sector the
// image covers, from its first, erased and then given the file's words as
// far as the file goes; the loop stops at the first failed spot check.
std::vector<uint16_t> expected_flash(const uint8_t *data, size_t size) {
    std::vector<uint16_t> flash(FLASH_WORDS);
    for (uint32_t w = 0; w < FLASH_WORDS; ++w) flash[w] = former_word(w);
    bool magic = has_magic(data, size);
    uint32_t address = magic ? field(data, size, 4) : 0;
    uint32_t words = field(data, size, 8) >> 1;
    uint32_t start_word = address;
    if (address >= 0xBFC00000u && address <= 0xBFCF0000u && (address & 0xFFFF) == 0)
        start_word = (address - 0xBFC00000u) / 2;
    if (words == 0 || start_word % SECTOR_WORDS != 0 || start_word >= FLASH_WORDS) return flash;
    uint32_t first = start_word / SECTOR_WORDS;
    uint64_t last_word = uint64_t(start_word) + words - 1;
    auto file_word = [&](uint64_t i, bool *whole) -> uint16_t {
        size_t at = 12 + 2 * size_t(i);
        *whole = at + 1 < size;
        return uint16_t((at < size ? data[at] : 0xFF) << 8 | (at + 1 < size ? data[at + 1] : 0xFF));
    };
    for (uint32_t n = first; n < 16 && uint64_t(n) * SECTOR_WORDS <= last_word; ++n) {
        uint64_t base = uint64_t(n - first) * SECTOR_WORDS;
        for (uint32_t i = 0; i < SECTOR_WORDS; ++i) {
            bool whole = false;
            uint16_t w = file_word(base + i, &whole);
            flash[n * SECTOR_WORDS + i] = whole ? w : 0xFFFF;
        }
        bool mismatch = false;
        for (uint32_t i : {0u, 1u, 2u, 3u, SECTOR_WORDS - 4, SECTOR_WORDS - 3, SECTOR_WORDS - 2, SECTOR_WORDS - 1}) {
            // A word of which the file holds only the high byte is absent.
            bool whole = false;
            uint16_t w = file_word(base + i, &whole);
            if ((whole ? w : 0xFFFF) != flash[n * SECTOR_WORDS + i]) mismatch = true;
        }
        if (mismatch) break;
    }
    return flash;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > LONGEST_INPUT) return 0;
    Receiver &receiver = fresh_receiver();
    const std::string &name = image_from(data, size);
    std::string script = name + "\ns"; // the name, then "s" at the confirmation (or the refusal's key)
    ScriptedConsole &con = fuzz_console(reinterpret_cast<const uint8_t *>(script.data()), script.size());
    bool refused = false;
    try {
        program_image();
    } catch (const FuzzProgramEnded &e) {
        if (e.status != 1) fuzz_fail("a refused image must end with status 1");
        refused = true;
    }
    const uint16_t *flash = receiver.flash().array();
    receiver.flash().settle(receiver.now_us());
    if (refused) {
        if (con.output.find("Borrando") != std::string::npos) fuzz_fail("erased before the refusal");
        for (uint32_t w = 0; w < FLASH_WORDS; ++w)
            if (flash[w] != former_word(w)) fuzz_fail("a refused image changed the flash");
        if (!ends_with(con.output, "\n\n\nPulsa una tecla para finalizar\n")) fuzz_fail("refusal without its ending");
    } else {
        if (image_file != nullptr) fuzz_fail("image left open");
        if (!ends_with(con.output, "\nTerminado\n")) fuzz_fail("no closing line");
        std::vector<uint16_t> expected = expected_flash(data, size);
        for (uint32_t w = 0; w < FLASH_WORDS; ++w)
            if (flash[w] != expected[w]) fuzz_fail("flash differs from the image's sectors");
    }
    if (!receiver.faults().empty()) fuzz_fail("the receiver recorded a bus fault");
    return 0;
}
