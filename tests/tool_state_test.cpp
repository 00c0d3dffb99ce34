// What a test or fuzz input starts from: every program-wide variable as the
// first menu finds it, whatever ran before.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "flash/boundary_scan.h"
#include "cable/tck.h"
#include "console/tool_state.h"
#include "image/image_format.h"
#include "jtag/line_test.h"
#include "prompt/input.h"
#include "tests/temp_dir.h"

namespace {

TEST(ToolState, ResetUndoesWhatAnEarlierRunLeft) {
    // Resets first, so the values saved below are those of a fresh start and not what another test
    // in the same process left behind.
    reset_tool_state();
    uint8_t power_up_cells[BOUNDARY_CELL_COUNT];
    std::copy(boundary_cells, boundary_cells + BOUNDARY_CELL_COUNT, power_up_cells);
    const int tms = test_tms_level, tck = test_tck_level, tdi = test_tdi_level;

    TempDir dir;
    ASSERT_TRUE(dir.ok());
    image_file = std::fopen(dir.file("left-open.bin").c_str(), "wb");
    ASSERT_NE(image_file, nullptr);
    trst_level = 0;
    // Each level is set to the opposite of its saved value, so the checks after the second reset
    // cannot pass on a variable that the reset skipped.
    test_tms_level = !tms;
    test_tck_level = !tck;
    test_tdi_level = !tdi;
    // The same for the cells: 0 becomes 1 and anything else becomes 0, so every cell differs from
    // its saved copy, whichever way it powers up.
    for (uint8_t &c : boundary_cells) c = !c;
    xfer_bytes[2] = 0x5A;
    first_sector = 9;
    std::snprintf(file_name, sizeof file_name, "viejo.bin");
    std::snprintf(number_text, sizeof number_text, "7");

    // From here on, each check pairs with one of the assignments above.
    reset_tool_state();
    EXPECT_EQ(trst_level, 1);
    EXPECT_EQ(test_tms_level, tms);
    EXPECT_EQ(test_tck_level, tck);
    EXPECT_EQ(test_tdi_level, tdi);
    EXPECT_TRUE(std::equal(boundary_cells, boundary_cells + BOUNDARY_CELL_COUNT, power_up_cells));
    EXPECT_EQ(image_file, nullptr) << "an image left open by a fatal stop is closed";
    EXPECT_EQ(xfer_bytes[2], 0);
    EXPECT_EQ(first_sector, 0);
    EXPECT_STREQ(file_name, "");
    EXPECT_STREQ(number_text, "");
    // Cells 0 and 215 (WE#) are 1 at power-up: the bus starts idle.
    EXPECT_EQ(boundary_cells[0], 1);
    EXPECT_EQ(boundary_cells[CELL_WE_N], 1);
}

} // namespace
