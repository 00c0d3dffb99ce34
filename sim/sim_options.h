#pragma once
#include <cstdint>
#include <string>

#include "sim/bus_faults.h"
#include "sim/flash_parts.h"

// Fault injection and variants of the simulated receiver, given after the
// flash file as comma-separated OPTIONs.
enum class TdoSource : uint8_t {
    target,    // the L64108's TDO
    stuck_high, // tdo=high: no target, or no power (the cable's pull-up)
    stuck_low,  // tdo=low
    loop_line,  // loop=LINE: that cable output wired to TDO instead of the target
};

struct SimOptions {
    TdoSource tdo = TdoSource::target;
    uint8_t loop_mask = 0;        // data-register bit of the looped line
    uint32_t idcode = 0x6139D06D; // the L64108's identification
    const SimPart *part = &default_sim_part(); // part=NAME: the flash the receiver carries
    bool has_erase_ms = false;
    uint32_t erase_ms = 700;      // block erase time (without erase-ms=, the part's own)
    bool has_weak_word = false;
    uint32_t weak_word = 0;       // flash word address whose bits cannot be programmed
    bool has_slow_word = false;
    uint32_t slow_word = 0;       // flash word address whose first program does not take
    bool has_failing_sector = false;
    uint32_t failing_sector = 0;  // its erase exceeds the flash's time limit: DQ5 set, DQ6 toggling on
    bool has_stuck_word = false;
    uint32_t stuck_word = 0;      // flash word address that an erase leaves at 0000
    bool has_buffer_abort_word = false;
    uint32_t buffer_abort_word = 0; // the write-buffer program holding this word aborts once
    bool has_program_fail_word = false;
    uint32_t program_fail_word = 0; // Intel: programs of this word fail (SR4)
    bool has_erase_fail_word = false;
    uint32_t erase_fail_word = 0;   // Intel: erases of the block holding this word fail (SR5)
    bool has_locked_down_word = false;
    uint32_t locked_down_word = 0;  // Intel: the block holding this word is locked down
    bool flash_present = true;    // noflash: nothing answers on the bus
    bool without_bypass = false;  // no-bypass: the AMD part ignores the unlock-bypass cycles
    BusFaults bus;                // stuck=, open=, short=: broken flash-bus lines
};

// Parses "tdo=high,erase-ms=2000" (an empty text gives the defaults). On a
// bad option returns false with a one-line Spanish message naming it.
bool parse_sim_options(const std::string &text, SimOptions *out, std::string *error);

// FLASHFILE[,OPTION...] (after "sim:" on the tool's command line, or
// receiver-sim's last argument): the flash file, and the options after its
// first comma ("" when there are none).
struct FlashArgument {
    std::string flash_path;
    std::string options;
};
FlashArgument split_flash_argument(const std::string &text);
