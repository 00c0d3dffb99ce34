// The TDO and MASK of a checking SDR, as the SVF writer and the OpenOCD
// chunks both build them.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/expected_tdo.h"

namespace {

// Entry i of positions goes with entry i of expected, while levels and mask have one entry per bit
// of the scan. With length 5, positions {1, 3} and expected {1, 0}, mask is set at 1 and 3 but
// levels only at 1: bit 3 is compared as low, and bits 0, 2 and 4 aren't compared.
struct Row {
    const char *name;
    int length;
    std::vector<uint16_t> positions;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> levels, mask;
};

TEST(ExpectedTdo, ComparesOnlyTheCheckedPositionsAtTheirExpectedLevels) {
    const Row rows[] = {
        {"nothing checked", 4, {}, {}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"a high and a low bit", 5, {1, 3}, {1, 0}, {0, 1, 0, 0, 0}, {0, 1, 0, 1, 0}},
        {"any nonzero byte is a high level", 3, {0, 2}, {0x80, 2}, {1, 0, 1}, {1, 0, 1}},
        {"positions past the scan are left out", 3, {2, 3, 9}, {1, 1, 1}, {0, 0, 1}, {0, 0, 1}},
        {"positions in any order", 4, {3, 0}, {1, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}},
    };
    for (const Row &row : rows) {
        // The first row passes a count of 0 with the data() of empty vectors, which may be null.
        const ExpectedTdo tdo = expected_tdo(row.length, row.positions.data(), static_cast<int>(row.positions.size()),
                                             row.expected.data());
        EXPECT_EQ(tdo.levels, row.levels) << row.name;
        EXPECT_EQ(tdo.mask, row.mask) << row.name;
    }
}

} // namespace
