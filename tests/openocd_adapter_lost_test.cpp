// An OpenOCD whose adapter went away (here: receiver-sim ended under it)
// keeps serving its Tcl port, but every scan fails: the job ends with one
// line that says so and what to do, status 1.
#include <gtest/gtest.h>
#include <csignal>

#include <algorithm>
#include <string>

#include "tests/openocd_process.h"
#include "tests/pty_support.h"
#include "tests/receiver_sim_process.h"
#include "tests/temp_dir.h"

namespace {

TEST(OpenOcdAdapterLost, SaysOpenOcdMustBeRestarted) {
    if (!have_openocd()) GTEST_SKIP() << "openocd is not installed";
    TempDir dir;
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    OpenOcdProcess openocd(server.port());
    ASSERT_NE(openocd.tcl_port(), 0u) << openocd.log();
    RunResult before = run_flashbox({"--cable", openocd.cable(), "info"});
    ASSERT_EQ(before.status, 0) << before.err;
    server.stop(SIGTERM);
    RunResult r = run_flashbox({"--cable", openocd.cable(), "info"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("ha perdido su adaptador JTAG"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("hay que reiniciar OpenOCD"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

} // namespace
