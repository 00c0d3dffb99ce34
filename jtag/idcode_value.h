#pragma once
#include <cstdint>

// The L64108's identification as a number (the bits of EXPECTED_ID_PATTERN).
constexpr uint32_t EXPECTED_IDCODE = 0x6139D06D;

// Reads the identification register without printing anything, from
// Run-Test/Idle or Test-Logic-Reset back to Run-Test/Idle (IDCODE current).
uint32_t read_idcode();
