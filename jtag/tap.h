#pragma once

// The identification of the L64108, most significant bit first, in the four
// fields version, part number, manufacturer and the constant 1.
extern const char EXPECTED_ID_PATTERN[];
constexpr int ID_TEXT_SIZE = 36; // 35 characters and the NUL

// Fixed TAP sequences; the chain holds the L64108 alone (IR of 3 bits).
void tap_reset();      // 6 cycles, ends in Test-Logic-Reset
void load_idcode();    // 17 cycles, ends in Capture-DR with IDCODE current
int read_device_id(const char *pattern); // 34 cycles; 0 on a match, -1 otherwise
void identify_target();  // 56 cycles, ends in Run-Test/Idle
void load_bypass();      // 15 cycles, ends in Run-Test/Idle
void load_extest();      // 15 cycles, ends in Run-Test/Idle
