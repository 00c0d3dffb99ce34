// The start of a job through OpenOCD whose reset_config names no TRST line
// (its stand-in answers "none separate"): the TAP is reset by TMS and the
// job asks for no wait where it would hold the line low.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "adapters/cable_openocd.h"
#include "cable/tck.h"
#include "host/clock.h"
#include "host/program_end.h"
#include "jtag/scan.h"
#include "tests/fake_openocd.h"

namespace {

ClockSource host;
int sleeps = 0;

void counting_sleep(void *ctx, uint32_t ms) {
    ++sleeps;
    host.sleep_ms(ctx, ms);
}

TEST(TrstHold, NoneThroughAnOpenOcdWithoutTheLine) {
    FakeOpenOcd server;
    ASSERT_NE(server.port(), 0u);
    std::string error;
    ASSERT_EQ(open_openocd_cable(":127.0.0.1:" + std::to_string(server.port()), &error), 0) << error;
    EXPECT_FALSE(cable_has_trst());
    install_host_clocks();
    host = clock_source;
    clock_source.sleep_ms = counting_sleep;
    sleeps = 0;
    power_up_reset(); // as every job for scripts starts
    scan_flush();
    install_host_clocks();
    EXPECT_EQ(sleeps, 0) << "no TRST hold";
    run_program_end_hooks();
}

} // namespace
