#pragma once
#include <cstdint>
#include <vector>

// What an SVF SDR expects of TDO when a scan checks the captured bits at
// positions against expected: one byte per bit of the scan (0 or 1), the
// level and whether it is compared. Positions past the scan are left out.
struct ExpectedTdo {
    std::vector<uint8_t> levels;
    std::vector<uint8_t> mask;
};

ExpectedTdo expected_tdo(int length, const uint16_t *positions, int position_count, const uint8_t *expected);
