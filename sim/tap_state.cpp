/*
 * Holds the transition table of the TAP controller and the printable names of its states. Both
 * depend on TapState: the header's lookup uses a state's number as the row index, so the rows must
 * stand in the enumerators' order, and adding or moving a state means changing enum, table and
 * names together.
 */
#include "sim/tap_state.h"

namespace {
using S = TapState;
}

// Column 0 is the next state with TMS low, column 1 with TMS high. Five high edges reach reset
// from any state: Shift-DR goes through Exit1-DR, Update-DR, Select-DR-Scan and Select-IR-Scan to
// Test-Logic-Reset.
const TapState TAP_NEXT[TAP_STATE_COUNT][2] = {
    /* Test-Logic-Reset */ {S::run_test_idle, S::test_logic_reset},
    /* Run-Test/Idle    */ {S::run_test_idle, S::select_dr},
    /* Select-DR-Scan   */ {S::capture_dr, S::select_ir},
    /* Capture-DR       */ {S::shift_dr, S::exit1_dr},
    /* Shift-DR         */ {S::shift_dr, S::exit1_dr},
    /* Exit1-DR         */ {S::pause_dr, S::update_dr},
    /* Pause-DR         */ {S::pause_dr, S::exit2_dr},
    /* Exit2-DR         */ {S::shift_dr, S::update_dr},
    /* Update-DR        */ {S::run_test_idle, S::select_dr},
    /* Select-IR-Scan   */ {S::capture_ir, S::test_logic_reset},
    /* Capture-IR       */ {S::shift_ir, S::exit1_ir},
    /* Shift-IR         */ {S::shift_ir, S::exit1_ir},
    /* Exit1-IR         */ {S::pause_ir, S::update_ir},
    /* Pause-IR         */ {S::pause_ir, S::exit2_ir},
    /* Exit2-IR         */ {S::shift_ir, S::update_ir},
    /* Update-IR        */ {S::run_test_idle, S::select_dr},
};

const char *tap_state_name(TapState s) {
    switch (s) {
    case S::test_logic_reset: return "Test-Logic-Reset";
    case S::run_test_idle: return "Run-Test/Idle";
    case S::select_dr: return "Select-DR-Scan";
    case S::capture_dr: return "Capture-DR";
    case S::shift_dr: return "Shift-DR";
    case S::exit1_dr: return "Exit1-DR";
    case S::pause_dr: return "Pause-DR";
    case S::exit2_dr: return "Exit2-DR";
    case S::update_dr: return "Update-DR";
    case S::select_ir: return "Select-IR-Scan";
    case S::capture_ir: return "Capture-IR";
    case S::shift_ir: return "Shift-IR";
    case S::exit1_ir: return "Exit1-IR";
    case S::pause_ir: return "Pause-IR";
    case S::exit2_ir: return "Exit2-IR";
    case S::update_ir: return "Update-IR";
    }
    // Reached just by a value outside the enumerators, such as a bad cast.
    return "?";
}
