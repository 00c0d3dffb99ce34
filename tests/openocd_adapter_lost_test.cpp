// An OpenOCD whose adapter went away (here: receiver-sim ended under it)
// keeps serving its Tcl port, but every scan fails: the job ends with one
// line that says so and what to do, status 1.
#include <gtest/gtest.h>
#include <csignal>

#include <algorithm>
#include <regex>
#include <vector>
#include <string>

#include "tests/job_stop_checks.h"
#include "tests/job_under_way.h"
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

// What serves a program job goes away once the job has named its first
// sector done (held still first, so the job stands in a later one): the
// receiver under OpenOCD, or OpenOCD itself. One line names what went, the
// sectors done, the one half done and how to go on; the --log line still
// comes, with status 1.
enum class Gone { receiver, openocd };
struct OpenOcdLoss {
    const char *name;
    Gone gone;
    // How the line begins, after "flashbox: "; either one. OpenOCD 0.12
    // whose remote_bitbang adapter dies mid-queue either says so (its
    // queues fail from then on) or ends at once, closing our connection.
    std::vector<const char *> causes;
};
void PrintTo(const OpenOcdLoss &l, std::ostream *os) { *os << l.name; }
class OpenOcdLostMidJob : public ::testing::TestWithParam<OpenOcdLoss> {};

TEST_P(OpenOcdLostMidJob, EndsTheJobWithOneLineAndItsLogLine) {
    if (!have_openocd()) GTEST_SKIP() << "openocd is not installed";
    const OpenOcdLoss &c = GetParam();
    TempDir dir;
    write_three_sector_image(dir.file("three.bin"));
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    OpenOcdProcess openocd(server.port());
    ASSERT_NE(openocd.tcl_port(), 0u) << openocd.log();
    const std::string log = dir.file("jobs.log");
    JobUnderWay job({"--cable", openocd.cable(), "--log", log, "program", "--verify", "spot", dir.file("three.bin")});
    ASSERT_TRUE(job.wait_for_line_with("programa: bloque  1 ")) << job.output();
    const pid_t gone = c.gone == Gone::receiver ? server.pid() : openocd.pid();
    ASSERT_EQ(kill(gone, SIGSTOP), 0);
    ASSERT_EQ(kill(gone, SIGKILL), 0);
    EXPECT_EQ(job.wait(), 1) << job.output() << openocd.log();
    const std::vector<int> done = blocks_in_progress_lines(job.output(), "programa");
    ASSERT_GE(done.size(), 1u) << job.output();
    ASSERT_LT(done.size(), 3u) << job.output();
    const std::string line = last_line(job.output());
    bool named = false;
    for (const char *cause : c.causes)
        named = named || line.rfind("flashbox: " + std::string(cause) + std::to_string(openocd.tcl_port()), 0) == 0;
    EXPECT_TRUE(named) << line;
    // OpenOCD's irscan and runtest fail with no text once the adapter is
    // gone: the line still names a cause.
    EXPECT_EQ(line.find(": ;"), std::string::npos) << line;
    EXPECT_EQ(line.find("()"), std::string::npos) << line;
    const std::string account = stop_account({1, 2, 3}, done.size(), "--blocks ");
    ASSERT_GE(line.size(), account.size()) << line;
    EXPECT_EQ(line.substr(line.size() - account.size()), account) << line;
    std::string rest = std::regex_replace(job.output(), std::regex("programa: bloque [^\n]*\n"), "");
    EXPECT_EQ(rest, line + "\n");
    job_stop_checks::expect_log_line(log, block_names(done), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Losses, OpenOcdLostMidJob,
    ::testing::Values(OpenOcdLoss{"ItsAdapter", Gone::receiver,
                                  {"OpenOCD en 127.0.0.1:", "se ha perdido la conexion con OpenOCD en 127.0.0.1:"}},
                      OpenOcdLoss{"OpenOcdItself", Gone::openocd, {"se ha perdido la conexion con OpenOCD en 127.0.0.1:"}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
