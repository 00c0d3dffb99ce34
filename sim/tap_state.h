#pragma once
#include <cstdint>

// The sixteen states of an IEEE 1149.1 TAP controller.
enum class TapState : uint8_t {
    test_logic_reset,
    run_test_idle,
    select_dr,
    capture_dr,
    shift_dr,
    exit1_dr,
    pause_dr,
    exit2_dr,
    update_dr,
    select_ir,
    capture_ir,
    shift_ir,
    exit1_ir,
    pause_ir,
    exit2_ir,
    update_ir,
};

constexpr int TAP_STATE_COUNT = 16;

// The state after a rising TCK edge with the given TMS level.
extern const TapState TAP_NEXT[TAP_STATE_COUNT][2];

inline TapState tap_next(TapState s, int tms) { return TAP_NEXT[static_cast<int>(s)][tms ? 1 : 0]; }

// The standard's name of a state ("Shift-DR"), for messages and tests.
const char *tap_state_name(TapState s);
