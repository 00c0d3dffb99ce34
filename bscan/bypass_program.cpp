#include "bscan/bypass_program.h"

#include "bscan/boundary_scan.h"
#include "bscan/flash_part.h"
#include "cable/tck_period.h"
#include "jtag/scan.h"

namespace {

constexpr uint32_t UNLOCK_1 = FLASH_PART.unlock_address_1, UNLOCK_2 = FLASH_PART.unlock_address_2;
constexpr FlashCommandBytes COMMAND = FLASH_PART.commands;

// Between a data strobe and the next strobe lies at least one whole scan,
// whose 372 shifts every cable must clock (a bit-level one adds its walk
// and the EXTEST reload).
constexpr uint32_t CYCLES_STROBE_TO_NEXT = 372;

bool bypass = false;

} // namespace

void enter_unlock_bypass() {
    bus_write_word(UNLOCK_1, COMMAND.unlock_1);
    bus_write_word(UNLOCK_2, COMMAND.unlock_2);
    bus_write_word(UNLOCK_1, COMMAND.unlock_bypass);
    bypass = true;
}

void program_word_in_bypass(uint32_t word_address, uint16_t data, uint32_t typical_us) {
    bus_write_word_fast(UNLOCK_1, COMMAND.bypass_program);
    bus_write_word_fast(word_address, data);
    uint32_t needed = tck_cycles_for_ns(static_cast<uint64_t>(typical_us) * 1000);
    if (needed > CYCLES_STROBE_TO_NEXT) scan_idle(static_cast<int>(needed - CYCLES_STROBE_TO_NEXT));
}

void leave_unlock_bypass() {
    if (!bypass) return;
    bus_write_word(UNLOCK_1, COMMAND.bypass_reset_1);
    bus_write_word(UNLOCK_2, COMMAND.bypass_reset_2);
    bypass = false;
}

bool in_unlock_bypass() { return bypass; }
