// The openocd: cable against a stand-in for OpenOCD's Tcl server, no
// OpenOCD needed: each whole reply is bounded from its request (a server
// that sends a byte now and then, never pausing as long as the bound, still
// cannot hold the job), and an OpenOCD whose adapter is gone is named so.
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "adapters/cable_openocd.h"
#include "cable/cable_settings.h"
#include "host/program_end.h"
#include "tests/tcl_stand_in.h"
#include "tests/test_support.h"
#include <gtest/gtest.h>

namespace {

// Answers the cable's opening questions as OpenOCD 0.12 does, then the
// first scan request with scan_reply, one byte every drip_ms.
class DrippingTclServer {
  public:
    DrippingTclServer(std::string scan_reply, int drip_ms) : scan_reply_(std::move(scan_reply)), drip_ms_(drip_ms) {
        listener_.serve_one([this](int fd) { serve(fd); });
    }
    ~DrippingTclServer() { stop_ = true; }
    std::string address() const { return listener_.address(); }

  private:
    void serve(int fd) {
        std::string pending, request;
        if (!answer_tcl_opening(fd, &pending, &request)) return;
        const std::string slow = scan_reply_ + '\x1a';
        for (char c : slow) {
            if (stop_ || send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(drip_ms_));
        }
    }
    std::string scan_reply_;
    int drip_ms_;
    std::atomic<bool> stop_{false};
    TclListener listener_;
};

TEST(OpenOcdStandIn, ADrippingReplyEndsTheRunAtTheBound) {
    catch_program_end();
    const int saved = cable_settings.openocd_reply_timeout_ms;
    // Each byte comes well within the bound, the whole reply far past it.
    cable_settings.openocd_reply_timeout_ms = 300;
    DrippingTclServer server("0 {6139d06d 12345678}", 60);
    std::string error;
    ASSERT_EQ(open_openocd_cable(server.address(), &error), 0) << error;
    std::vector<uint8_t> a(32), b(32), zeros(32, 0);
    openocd_tap_reset();
    openocd_dr_scan(zeros.data(), 32, a.data());
    openocd_dr_scan(zeros.data(), 32, b.data());
    ::testing::internal::CaptureStderr();
    int status = status_of([] { openocd_flush(); });
    std::string err = ::testing::internal::GetCapturedStderr();
    run_program_end_hooks();
    cable_settings.openocd_reply_timeout_ms = saved;
    EXPECT_EQ(status, EXIT_STATUS_FAILURE) << "the job went on with the dripped reply";
    EXPECT_NE(err.find("se ha perdido la conexion con OpenOCD"), std::string::npos) << err;
    EXPECT_NE(err.find("OpenOCD no responde"), std::string::npos) << err;
}

// What OpenOCD answers once its adapter went away (remote_bitbang's
// server ended, a USB adapter pulled): every queue fails.
TEST(OpenOcdStandIn, AnAdapterLostIsNamedWithTheWayOut) {
    catch_program_end();
    DrippingTclServer server("1 {pathmove: jtag execute failed}", 0);
    std::string error;
    ASSERT_EQ(open_openocd_cable(server.address(), &error), 0) << error;
    std::vector<uint8_t> a(32), zeros(32, 0);
    openocd_tap_reset();
    openocd_dr_scan(zeros.data(), 32, a.data());
    ::testing::internal::CaptureStderr();
    int status = status_of([] { openocd_flush(); });
    std::string err = ::testing::internal::GetCapturedStderr();
    run_program_end_hooks();
    EXPECT_EQ(status, EXIT_STATUS_FAILURE);
    EXPECT_NE(err.find("ha perdido su adaptador JTAG (pathmove: jtag execute failed); hay que reiniciar OpenOCD"),
              std::string::npos)
        << err;
}

} // namespace
