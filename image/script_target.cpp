#include "image/script_target.h"

#include "bscan/bypass_program.h"
#include "bscan/flash_commands.h"
#include "cable/tck.h"
#include "host/signals.h"
#include "jtag/idcode_value.h"
#include "jtag/tap.h"
#include "prompt/script_print.h"

namespace {
// The time facts of this flash's CFI table, for a table that gives none.
constexpr uint32_t PART_ERASE_MAX_MS = 16384;
constexpr uint32_t PART_WORD_TYPICAL_US = 16;
constexpr uint32_t PART_WORD_MAX_US = 512;
constexpr uint32_t CPU_BASE = 0xBFC00000;
} // namespace

int start_script_target(FlashInfo *info) {
    defer_ending_signals();
    power_up_reset();
    tap_reset();
    uint32_t id = read_idcode();
    if (id != EXPECTED_IDCODE) {
        print_error("flashbox: el chip no contesta como un L64108 (idcode %08X, se espera %08X); "
                    "revisa el cable y la alimentacion\n",
                    id, EXPECTED_IDCODE);
        return 1;
    }
    load_bypass();
    flash_reset();
    query_flash(info);
    if (!info->cfi_ok) {
        print_error("flashbox: la flash no contesta a la consulta CFI\n");
        return 1;
    }
    if (!flash_geometry_matches(*info)) {
        print_error("flashbox: la flash no es la esperada (%u bytes en %u bloques de %u bytes)\n", info->size_bytes,
                    info->blocks, info->block_bytes);
        return 1;
    }
    return 0;
}

uint32_t erase_bound_ms(const FlashInfo &info) {
    return info.times.erase_max_ms != 0 ? info.times.erase_max_ms : PART_ERASE_MAX_MS;
}
uint32_t word_typical_us(const FlashInfo &info) {
    return info.times.word_typical_us != 0 ? info.times.word_typical_us : PART_WORD_TYPICAL_US;
}
uint32_t word_max_us(const FlashInfo &info) {
    return info.times.word_max_us != 0 ? info.times.word_max_us : PART_WORD_MAX_US;
}

bool stop_requested() { return pending_ending_signal() != 0; }

int stop_for_signal(const std::string &sectors_done) {
    int sig = pending_ending_signal();
    leave_unlock_bypass();
    flash_reset();
    print_error("\nflashbox: interrumpido por la senal %d; sectores terminados: %s\n", sig, sectors_done.c_str());
    return 128 + sig;
}

std::string sector_list(int first, int last) {
    if (last < first) return "ninguno";
    std::string text;
    for (int n = first; n <= last; ++n) text += (n == first ? "" : ", ") + std::to_string(n);
    return text;
}

void report_differences(const WordDifference *first, uint32_t shown, uint64_t count, const char *expected_name,
                        bool as_result) {
    auto print = as_result ? print_result : print_error;
    for (uint32_t i = 0; i < shown; ++i)
        print("  direccion %08X: %s %04X, flash %04X\n", CPU_BASE + 2 * first[i].word_address, expected_name,
              first[i].expected, first[i].read);
    print("  %llu palabras distintas\n", static_cast<unsigned long long>(count));
}
