#include "bscan/bypass_program.h"

#include "bscan/boundary_scan.h"
#include "cable/tck_period.h"
#include "jtag/scan.h"

namespace {

constexpr uint32_t UNLOCK_1 = 0x555, UNLOCK_2 = 0x2AA;
constexpr uint16_t BYPASS_ENTRY = 0x20, BYPASS_PROGRAM = 0xA0;
constexpr uint16_t BYPASS_RESET_1 = 0x90, BYPASS_RESET_2 = 0x00;

// Between a data strobe and the next strobe lies at least one whole scan:
// 384 cycles, and the EXTEST reload of a bit-level cable.
constexpr uint32_t CYCLES_STROBE_TO_NEXT = 384;

bool bypass = false;

} // namespace

void enter_unlock_bypass() {
    bus_write_word(UNLOCK_1, 0xAA);
    bus_write_word(UNLOCK_2, 0x55);
    bus_write_word(UNLOCK_1, BYPASS_ENTRY);
    bypass = true;
}

void program_word_in_bypass(uint32_t word_address, uint16_t data, uint32_t typical_us) {
    bus_write_word_fast(UNLOCK_1, BYPASS_PROGRAM);
    bus_write_word_fast(word_address, data);
    uint32_t needed = tck_cycles_for_ns(static_cast<uint64_t>(typical_us) * 1000);
    if (needed > CYCLES_STROBE_TO_NEXT) scan_idle(static_cast<int>(needed - CYCLES_STROBE_TO_NEXT));
}

void leave_unlock_bypass() {
    if (!bypass) return;
    bus_write_word(UNLOCK_1, BYPASS_RESET_1);
    bus_write_word(UNLOCK_2, BYPASS_RESET_2);
    bypass = false;
}

bool in_unlock_bypass() { return bypass; }
