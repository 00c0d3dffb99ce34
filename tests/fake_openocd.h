#pragma once
// OpenOCD's Tcl server as the openocd: cable meets it, in a thread of the
// test, with the simulated receiver behind it instead of an adapter: no
// OpenOCD needed. It answers the few commands the cable asks at its start
// (jtag names, scan_chain, reset_config, the scan procedure's definition) and
// plays each scan procedure's operations on the receiver's TAP the way
// OpenOCD would (irscan and drscan ending in Run-Test/Idle, runtest, a TMS
// reset), capturing the fields it keeps. It also counts the operations of
// each request and the requests of each client, and can hold a scan
// request unanswered until the test lets it go (a job caught mid-run).
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/receiver.h"

class FakeOpenOcd {
  public:
    FakeOpenOcd();
    ~FakeOpenOcd();
    FakeOpenOcd(const FakeOpenOcd &) = delete;
    FakeOpenOcd &operator=(const FakeOpenOcd &) = delete;

    // openocd:127.0.0.1:PORT; port 0 when the listener could not be made.
    unsigned port() const { return port_; }
    std::string cable() const { return "openocd:127.0.0.1:" + std::to_string(port_); }

    // The receiver, for the test to seed and inspect between runs.
    template <typename F> void with_receiver(F body) {
        std::lock_guard<std::mutex> lock(mutex_);
        body(receiver_);
    }
    // Operations in each scan request so far.
    std::vector<int> operations_per_request() {
        std::lock_guard<std::mutex> lock(mutex_);
        return operations_;
    }

    // Requests each client sent, one entry per client accepted so far
    // (clients are served one after the other, in the order they came).
    std::vector<int> requests_per_client() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // The next scan request waits for release_scans before it is played;
    // holding() tells when one waits.
    void hold_scans();
    bool holding();
    void release_scans();

  private:
    void serve();
    void serve_client(int fd);
    std::string answer(const std::string &command);
    std::string play(const std::string &ops);

    int listener_ = -1;
    unsigned port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    Receiver receiver_;
    std::vector<int> operations_;
    std::vector<int> requests_;
    std::condition_variable gate_;
    bool hold_ = false;
    bool holding_ = false;
};
