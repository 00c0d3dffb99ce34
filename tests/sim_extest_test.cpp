// EXTEST on the simulated L64108: what reaches the pins, when, and what a
// capture sees.
#include <gtest/gtest.h>

#include <vector>

#include "sim/receiver.h"
#include "tests/sim_jtag.h"

namespace {

using namespace simjtag;

// The fields are address, data, CE#, WE#, OE# and data release. Here the strobes are high and the
// last 0 turns the data drivers on, so the levels show on the pins without selecting the flash.
const BusLevels DRIVE_A5A5{0x2468A, 0xA5A5, 1, 1, 1, 0};

// Shifts an image into the boundary register and stops in Exit1-DR, before any update.
void shift_without_update(Receiver &r, const std::vector<int> &cells) {
    // From Run-Test/Idle, TMS 1, 0, 0 goes through Select-DR-Scan and Capture-DR into Shift-DR.
    clock_tms(r, "100");
    // TMS is 1 with the last cell only: that clock still shifts its bit and leaves Shift-DR for
    // Exit1-DR.
    for (size_t i = 0; i < cells.size(); ++i) clock(r, i + 1 == cells.size(), cells[i]);
}

TEST(SimPinMap, PowerUpImageHoldsTheBusIdle) {
    // The two lists below name 17 ones and 16 zeros. The sum also notices a changed cell that
    // neither list names.
    int ones = 0;
    for (uint8_t c : l64108::INITIAL_IMAGE) ones += c;
    EXPECT_EQ(ones, 86);
    // Control cells inactive, drivers released, address and data at 0.
    for (int c : {29, 53, 97, 215, 246, 0, 5, 8, 57, 98, 101, 102, 211, 213, 344, 351, 361})
        EXPECT_EQ(l64108::INITIAL_IMAGE[c], 1) << "cell " << c;
    for (int c : {6, 7, 9, 56, 58, 96, 131, 177, 179, 209, 180, 210, 212, 352, 360, 371})
        EXPECT_EQ(l64108::INITIAL_IMAGE[c], 0) << "cell " << c;
}

TEST(SimExtest, ShiftedLevelsReachThePinsAtUpdateDrOnly) {
    Receiver r;
    start_extest(r);
    shift_without_update(r, image_of(DRIVE_A5A5));
    EXPECT_EQ(r.pins().address, 0u) << "Exit1-DR: still the old levels";
    clock(r, 0, 1); // Pause-DR
    clock(r, 1, 1); // Exit2-DR
    // A clock() call gives the falling edge before the rising one, so the falling edge of
    // Update-DR belongs to the next call.
    clock(r, 1, 1); // Update-DR, entered on this rising edge
    EXPECT_EQ(r.pins().address, 0u) << "the update stage takes the levels on the falling edge";
    clock(r, 0, 1); // falling edge in Update-DR, then Run-Test/Idle
    EXPECT_EQ(r.pins().address, 0x2468Au);
    EXPECT_EQ(r.pins().data_out, 0xA5A5);
    EXPECT_TRUE(r.pins().data_driven);
    EXPECT_TRUE(r.faults().empty());
}

class NotExtest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(NotExtest, ScansReachNoPin) {
    Receiver r;
    reset_to_idle(r);
    load_instruction(r, GetParam());
    // A write cycle with CE# and WE# low and the data driven: if it reached the pins, address,
    // strobes and drivers would all differ from the idle levels checked below.
    scan(r, false, image_of({0x1000, 0x1234, 0, 0, 1, 0}));
    PinLevels p = r.pins();
    EXPECT_TRUE(p.ce_n && p.we_n && p.oe_n) << "the idle core holds the strobes high";
    EXPECT_FALSE(p.data_driven);
    EXPECT_EQ(p.address, 0u);
    // The image shifted in holds 0 for this cell, so the 1 is still the power-up level.
    EXPECT_EQ(r.update_cell(l64108::CELL_CE_N), 1) << "the update stage kept its image";
}

INSTANTIATE_TEST_SUITE_P(Instructions, NotExtest,
                         ::testing::Values(Receiver::INSTRUCTION_BYPASS, Receiver::INSTRUCTION_IDCODE, 0b010u,
                                           0b100u));

TEST(SimExtest, FirstScanAfterBypassReachesNoPin) {
    Receiver r;
    start_extest(r);
    bus_scan(r, DRIVE_A5A5);
    load_instruction(r, Receiver::INSTRUCTION_BYPASS);
    EXPECT_FALSE(r.pins().data_driven) << "BYPASS gives the pins back to the core";
    scan(r, false, image_of({0x0AAA, 0x0F0F, 1, 1, 1, 0})); // through the bypass bit
    load_instruction(r, Receiver::INSTRUCTION_EXTEST);
    // Loading EXTEST alone is enough to drive old levels, so code that comes back from BYPASS must
    // scan its own image before it relies on the pins.
    EXPECT_EQ(r.pins().address, 0x2468Au) << "EXTEST drives what the update stage held from before";
    EXPECT_EQ(r.pins().data_out, 0xA5A5);
    bus_scan(r, {0x0AAA, 0x0F0F, 1, 1, 1, 0});
    EXPECT_EQ(r.pins().address, 0x0AAAu);
}

TEST(SimExtest, CaptureShowsThePinLevels) {
    Receiver r;
    start_extest(r);
    // A scan captures before it updates, so this one returns the pins as they were under the
    // power-up image, not its own levels.
    EXPECT_EQ(bus_scan(r, DRIVE_A5A5), 0xFFFF) << "released, nothing drives: the bus floats high";
    std::vector<int> captured = scan(r, false, image_of(DRIVE_A5A5));
    EXPECT_EQ(data_in_of(captured), 0xA5A5) << "the data-in cells see the L64108's own drive";
    std::vector<int> expected = image_of(DRIVE_A5A5);
    // Only the data-in cells differ from the shifted image: cell DATA_IN_CELL[i] takes bit i of
    // 0xA5A5, so bit 0 gives 1 and bit 1 gives 0.
    for (int i = 0; i < l64108::DATA_PINS; ++i) expected[l64108::DATA_IN_CELL[i]] = (0xA5A5 >> i) & 1;
    EXPECT_EQ(captured, expected) << "every other cell captures the level it drives";
}

TEST(SimExtest, FlashAnswersAReadCycle) {
    Receiver r;
    r.flash().array()[0x12345] = 0xBEEF;
    start_extest(r);
    EXPECT_EQ(bus_read(r, 0x12345), 0xBEEF);
    EXPECT_TRUE(r.faults().empty());
}

TEST(SimExtest, ByteAddressBitZeroAndHighBitsMissTheFlash) {
    Receiver r;
    // Word 0x42 lies at byte address 0x84. The scan below sends 0xF00085, and the F at the top and
    // the 1 at the bottom must make no difference.
    r.flash().array()[0x00042] = 0x4242;
    start_extest(r);
    // A19 and up are not wired to the flash; A0 selects no word of a x16 part.
    bus_scan(r, {0xF00084 | 1, 0, 0, 1, 0, 1});
    // This scan ends the read cycle, but what it returns was captured before its update, while CE#
    // and OE# were still low.
    EXPECT_EQ(bus_scan(r, {0, 0, 1, 1, 1, 0}), 0x4242);
}

// A set of levels that breaks a bus rule in a single scan. Contention needs CE# and OE# low while
// the data is driven; the other case has CE# high, so WE# and OE# low together count even with the
// flash not selected.
struct FaultCase {
    const char *name;
    BusLevels levels;
    FaultKind kind;
};

class BusFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BusFault, IsRecorded) {
    Receiver r;
    start_extest(r);
    bus_scan(r, GetParam().levels);
    ASSERT_FALSE(r.faults().empty());
    EXPECT_EQ(r.faults().count(GetParam().kind), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BusFault,
    ::testing::Values(FaultCase{"contention", {0, 0x1234, 0, 1, 0, 0}, FaultKind::contention},
                      FaultCase{"we_and_oe_low", {0, 0x1234, 1, 0, 0, 0}, FaultKind::we_oe_low}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SimExtest, ACellOutsideTheFlashBusIsRecorded) {
    Receiver r;
    start_extest(r);
    std::vector<int> cells = image_of(DRIVE_A5A5);
    cells[300] = 1; // powers up at 0 and drives some other part of the receiver
    scan(r, false, cells);
    ASSERT_EQ(r.faults().count(FaultKind::foreign_cell), 1u);
    // For this kind of fault the detail is the number of the cell.
    EXPECT_EQ(r.faults().kept()[0].detail, 300u);
    scan(r, false, cells);
    EXPECT_EQ(r.faults().count(FaultKind::foreign_cell), 1u) << "recorded when it changes, not at every scan";
}

TEST(SimExtest, ThreeScanWriteReachesTheFlash) {
    Receiver r;
    r.set_record_writes(true);
    start_extest(r);
    bus_write(r, 0x555, 0xAA);
    // The three scans must count as one write cycle, not as one for each scan.
    ASSERT_EQ(r.writes().size(), 1u);
    EXPECT_EQ(r.writes()[0].word_address, 0x555u);
    EXPECT_EQ(r.writes()[0].data, 0xAA);
    EXPECT_TRUE(r.faults().empty());
}

TEST(SimExtest, NoflashLeavesTheBusFloating) {
    Receiver r;
    SimOptions o;
    o.flash_present = false;
    r.configure(o);
    start_extest(r);
    EXPECT_EQ(bus_read(r, 0x10), 0xFFFF);
}

} // namespace
