// The openocd: cable against a stand-in for OpenOCD's Tcl server, no
// OpenOCD needed: each whole reply is bounded from its request (a server
// that sends a byte now and then, never pausing as long as the bound, still
// cannot hold the job), and an OpenOCD whose adapter is gone is named so.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cable/cable_openocd.h"
#include "host/program_end.h"
#include "tests/test_support.h"
#include <gtest/gtest.h>

namespace {

// Answers the cable's opening questions as OpenOCD 0.12 does, then the
// first scan request with scan_reply, one byte every drip_ms.
class DrippingTclServer {
  public:
    DrippingTclServer(std::string scan_reply, int drip_ms) : scan_reply_(std::move(scan_reply)), drip_ms_(drip_ms) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(listener_, 1);
        thread_ = std::thread([this] { serve(); });
    }
    ~DrippingTclServer() {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    std::string address() const { return ":127.0.0.1:" + std::to_string(port_); }

  private:
    bool next_request(int fd, std::string *pending, std::string *request = nullptr) {
        while (pending->find('\x1a') == std::string::npos) {
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            pending->append(buf, static_cast<size_t>(n));
        }
        if (request) *request = pending->substr(0, pending->find('\x1a'));
        pending->erase(0, pending->find('\x1a') + 1);
        return true;
    }
    void serve() {
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        const std::vector<std::string> opening = {
            "0 l64108.tap",
            "0 {   TapName             Enabled  IdCode     Expected   IrLen IrCap IrMask\n"
            "-- ------------------- -------- ---------- ---------- ----- ----- ------\n"
            " 0 l64108.tap             Y     0x6139d06d 0x6139d06d     3 0x01  0x07\n}",
            "0 {none separate\n}", "0 flashbox_scans"};
        std::string pending;
        for (const std::string &reply : opening) {
            if (!next_request(fd, &pending)) return (void)close(fd);
            std::string out = reply + '\x1a';
            send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        }
        // A stand-in has no svf command of OpenOCD's: asked for it, it says so.
        std::string request;
        bool more = next_request(fd, &pending, &request);
        while (more && request.find("info commands svf") != std::string::npos) {
            const std::string none = std::string("0 {}") + '\x1a';
            send(fd, none.data(), none.size(), MSG_NOSIGNAL);
            more = next_request(fd, &pending, &request);
        }
        if (more) {
            const std::string slow = scan_reply_ + '\x1a';
            for (char c : slow) {
                if (stop_ || send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(drip_ms_));
            }
        }
        close(fd);
    }
    std::string scan_reply_;
    int drip_ms_;
    std::atomic<bool> stop_{false};
    int listener_ = -1;
    unsigned port_ = 0;
    std::thread thread_;
};

TEST(OpenOcdStandIn, ADrippingReplyEndsTheRunAtTheBound) {
    catch_program_end();
    const int saved = openocd_reply_timeout_ms;
    // Each byte comes well within the bound, the whole reply far past it.
    openocd_reply_timeout_ms = 300;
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
    openocd_reply_timeout_ms = saved;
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
