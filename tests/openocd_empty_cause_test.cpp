// A scan request that OpenOCD fails with no text (OpenOCD 0.12's irscan and
// runtest once the adapter is gone: "-4 {}"): the job's last line names the
// cause from what OpenOCD says of a Tcl reset after it, never an empty one.
#include <atomic>
#include <string>
#include <vector>

#include "adapters/cable_openocd.h"
#include "host/program_end.h"
#include "tests/tcl_stand_in.h"
#include "tests/test_support.h"
#include <gtest/gtest.h>

namespace {

struct EmptyCauseCase {
    const char *name;
    const char *scan_reply;  // to the job's scan request
    const char *probe_reply; // to the reset after it; null: closes instead
    std::string line;        // after "flashbox: ", WHERE for HOST:PORT
    int requests_after_opening; // scan requests and resets the stand-in got
};

void PrintTo(const EmptyCauseCase &c, std::ostream *os) { *os << c.name; }

// Answers the opening questions as OpenOCD 0.12 does, the job's scan
// request and then one more with the case's replies.
class EmptyCauseServer {
  public:
    explicit EmptyCauseServer(const EmptyCauseCase &c) : case_(c) {
        listener_.serve_one([this](int fd) { serve(fd); });
    }
    std::string address() const { return listener_.address(); }
    int requests() const { return requests_; }

  private:
    void serve(int fd) {
        std::string pending, request;
        if (!answer_tcl_opening(fd, &pending, &request)) return;
        ++requests_;
        send_tcl_reply(fd, case_.scan_reply);
        if (!next_tcl_request(fd, &pending, &request)) return;
        ++requests_;
        if (case_.probe_reply == nullptr) return;
        send_tcl_reply(fd, case_.probe_reply);
        while (next_tcl_request(fd, &pending, &request)) {
            ++requests_;
            send_tcl_reply(fd, case_.probe_reply);
        }
    }
    const EmptyCauseCase case_;
    std::atomic<int> requests_{0};
    TclListener listener_;
};

class OpenOcdEmptyCause : public ::testing::TestWithParam<EmptyCauseCase> {};

TEST_P(OpenOcdEmptyCause, TheLineNamesTheCause) {
    const EmptyCauseCase &c = GetParam();
    catch_program_end();
    EmptyCauseServer server(c);
    std::string error;
    ASSERT_EQ(open_openocd_cable(server.address(), &error), 0) << error;
    std::vector<uint8_t> a(32), zeros(32, 0);
    openocd_ir_scan(0x5);
    openocd_dr_scan(zeros.data(), 32, a.data());
    ::testing::internal::CaptureStderr();
    int status = status_of([] { openocd_flush(); });
    std::string err = ::testing::internal::GetCapturedStderr();
    run_program_end_hooks();
    EXPECT_EQ(status, EXIT_STATUS_FAILURE);
    std::string line = c.line;
    const std::string where = "127.0.0.1" + server.address().substr(server.address().rfind(':'));
    line.replace(line.find("WHERE"), 5, where);
    EXPECT_EQ(err, "flashbox: " + line + "\n");
    EXPECT_EQ(server.requests(), c.requests_after_opening);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, OpenOcdEmptyCause,
    ::testing::Values(
        EmptyCauseCase{"ResetSaysTheAdapterIsGone", "-4 {}", "1 {pathmove: jtag execute failed}",
                       "OpenOCD en WHERE ha perdido su adaptador JTAG (pathmove: jtag execute failed); hay que "
                       "reiniciar OpenOCD",
                       2},
        EmptyCauseCase{"ResetFailsWithoutTextToo", "-4 {}", "-4 {}",
                       "OpenOCD en WHERE ha perdido su adaptador JTAG (sus exploraciones fallan sin texto); hay que "
                       "reiniciar OpenOCD",
                       2},
        EmptyCauseCase{"ABlankReplyIsNoText", "1 {\n}", "1 {pathmove: jtag execute failed}",
                       "OpenOCD en WHERE ha perdido su adaptador JTAG (pathmove: jtag execute failed); hay que "
                       "reiniciar OpenOCD",
                       2},
        EmptyCauseCase{"ResetWorks", "-4 {}", "0 {}",
                       "OpenOCD en WHERE: la exploracion ha fallado sin que OpenOCD diga por que; su registro lo dice",
                       2},
        EmptyCauseCase{"OpenOcdGoneMeanwhile", "-4 {}", nullptr,
                       "se ha perdido la conexion con OpenOCD en WHERE: OpenOCD ha cerrado la conexion", 2},
        // OpenOCD's own words come through as they are, with no reset asked.
        EmptyCauseCase{"TextGiven", "1 {drscan: jtag execute failed}", "0 {}",
                       "OpenOCD en WHERE ha perdido su adaptador JTAG (drscan: jtag execute failed); hay que "
                       "reiniciar OpenOCD",
                       1},
        EmptyCauseCase{"OtherTextGiven", "1 {invalid command name \"irscan\"}", "0 {}",
                       "OpenOCD en WHERE: la exploracion ha fallado: invalid command name \"irscan\"", 1}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
