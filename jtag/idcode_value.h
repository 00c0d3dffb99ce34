#pragma once
#include <cstdint>

// Reads the identification register without printing anything, from
// Run-Test/Idle or Test-Logic-Reset back to Run-Test/Idle (IDCODE current).
uint32_t read_idcode();
