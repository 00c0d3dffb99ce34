// The tool's own cable layer against the simulated receiver.
#include <gtest/gtest.h>

#include "jtag/tap.h"
#include "cable/tck.h"
#include "cable/cable.h"
#include "host/clock.h"
#include "tests/console_texts.h"
#include "tests/sim_fixture.h"

namespace {

using console_texts::IDENT_OK;

// This test and the next enter identify_target() by two ways, after tap_reset() here and after
// power_up_reset() there, and both must print the same text.
TEST_F(SimFixture, IdentifyTargetMatchesTheL64108) {
    tap_reset();
    identify_target();
    EXPECT_EQ(con.output, IDENT_OK);
    EXPECT_TRUE(faults().empty());
}

TEST_F(SimFixture, IdentifyAfterPowerUpReset) {
    power_up_reset();
    identify_target();
    EXPECT_EQ(con.output, IDENT_OK) << "from Run-Test/Idle, as after the start-up TRST pulse";
    EXPECT_GE(sim_time_us(), 1100000u) << "the pulse waits 1000 ms and 100 ms of simulated time";
}

struct IdentFailure {
    const char *name;
    const char *options;
    // The 32 bits as the tool prints them, highest first, in groups of 4, 16, 11 and 1.
    const char *read_text;
};

class SimIdentFailure : public SimFixture, public ::testing::WithParamInterface<IdentFailure> {
  protected:
    // Hands the case's options to the fixture, so the wrong IDCODE comes out of the simulated
    // receiver and the tool's own reading code is what gets tested.
    std::string sim_options() const override { return GetParam().options; }
};

TEST_P(SimIdentFailure, PrintsTheFourLinesWithTheBitsRead) {
    tap_reset();
    identify_target();
    EXPECT_EQ(con.output, console_texts::ident_failed(GetParam().read_text));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SimIdentFailure,
    ::testing::Values(IdentFailure{"tdo_high", "tdo=high", "1111 1111111111111111 11111111111 1"},
                      IdentFailure{"tdo_low", "tdo=low", "0000 0000000000000000 00000000000 0"},
                      // 0x6139D06F: one bit of the manufacturer field differs
                      IdentFailure{"other_chip", "idcode=6139D06F", "0110 0001001110011101 00000110111 1"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SimFixture, VirtualTimeMovesOneMicrosecondPerAccess) {
    uint64_t t0 = sim_time_us();
    tck_cycle(1, 1, 1); // a read and two writes
    EXPECT_EQ(sim_time_us() - t0, 3u);
    uint32_t ms = clock_ms();
    delay_ms(5);
    EXPECT_GE(clock_ms() - ms, 5u);
    // t0 was taken before tck_cycle(), so its 3 us count here too: with the wait of 5000 us that
    // makes 5003, and the limit leaves 6 us for further accesses.
    EXPECT_LT(sim_time_us() - t0, 5000u + 10u) << "a wait costs its own length, not more";
}

} // namespace
