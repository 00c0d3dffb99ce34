// TCK cycles per second through the remote: cable to receiver-sim on
// loopback: without capture (writes streamed, no round trip), a sample
// waited for at once (one round trip per cycle), whole boundary scans whose
// samples are queued (one round trip per scan), the menu's word reads, and
// OpenOCD's own remote_bitbang path to the same server, in the same run, as
// the peer figure. Every rate is wall time: the tool's side sleeps in recv
// while the server works, and CPU time would hide that.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/receiver_sim_child.h"
#include "flash/boundary_scan.h"
#include "cable/tck.h"
#include "adapters/cable_table.h"
#include "cable/cable.h"
#include "host/clock.h"
#include "cable/port.h"
#include "host/program_end.h"

namespace {

// One receiver-sim on a free loopback port for the whole run.
struct Server {
    pid_t pid = -1;
    unsigned port = 0;
    std::string flash = "/tmp/flashbox-remote-bench-" + std::to_string(getpid()) + ".bin";

    Server() { pid = start_receiver_sim(flash, &port); }
    ~Server() {
        stop_child(pid);
        std::remove(flash.c_str());
    }
};

Server &server() {
    static Server s;
    return s;
}

// The remote: cable to the server, opened per benchmark and closed after.
bool open_remote(benchmark::State &state) {
    std::string error;
    if (server().port == 0 || open_cable("remote:127.0.0.1:" + std::to_string(server().port), &error) != 0) {
        state.SkipWithError(("receiver-sim not reachable: " + error).c_str());
        return false;
    }
    trst_level = 1;
    init_boundary_cells();
    return true;
}

void close_remote() {
    port_read_status(); // every write has reached the server
    run_program_end_hooks();
}

// Word reads as menu key 4 makes them: two scans, the second capturing, and
// the word decided on before the next.
void BM_RemoteReadWord(benchmark::State &state) {
    if (!open_remote(state)) return;
    uint32_t w = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bus_read_word(w & 0x7FFFF));
        ++w;
    }
    close_remote();
    state.counters["words_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["s_per_MiB"] = benchmark::Counter(
        1.0 / 0x80000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RemoteReadWord)->UseRealTime()->Unit(benchmark::kMicrosecond);

void tck_rate(benchmark::State &state, double cycles_per_iteration) {
    state.counters["tck_per_s"] =
        benchmark::Counter(cycles_per_iteration, benchmark::Counter::kIsIterationInvariantRate);
}

// Batches that end in one status read, so that the time includes the
// server's work on everything sent, not only the client's buffering.
constexpr int BATCH_CYCLES = 100000;

void BM_RemoteTckNoCapture(benchmark::State &state) {
    if (!open_remote(state)) return;
    for (auto _ : state) {
        for (int i = 0; i < BATCH_CYCLES; ++i) tck_cycle(1, 0, 0);
        benchmark::DoNotOptimize(port_read_status());
    }
    close_remote();
    tck_rate(state, BATCH_CYCLES);
}
BENCHMARK(BM_RemoteTckNoCapture)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RemoteTckCapture(benchmark::State &state) {
    if (!open_remote(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(tck_cycle(1, 0, 1));
    close_remote();
    tck_rate(state, 1);
}
BENCHMARK(BM_RemoteTckCapture)->UseRealTime();

// Whole boundary scans with their closing EXTEST load: 399 TCK cycles each,
// the writing ones in batches closed by a read as above.
void BM_RemoteScanWrite(benchmark::State &state) {
    if (!open_remote(state)) return;
    uint32_t a = 0;
    constexpr int SCANS = 250;
    for (auto _ : state) {
        for (int i = 0; i < SCANS; ++i) {
            boundary_scan(a, static_cast<uint16_t>(a), BUS_IDLE, Capture::NONE);
            a += 2;
        }
        benchmark::DoNotOptimize(port_read_status());
    }
    close_remote();
    tck_rate(state, 399 * SCANS);
}
BENCHMARK(BM_RemoteScanWrite)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RemoteScanCapture(benchmark::State &state) {
    if (!open_remote(state)) return;
    uint32_t a = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(boundary_scan(a, 0, BUS_IDLE, Capture::DATA_IN));
        a += 2;
    }
    close_remote();
    tck_rate(state, 399);
    state.counters["scans_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RemoteScanCapture)->UseRealTime()->Unit(benchmark::kMicrosecond);

// OpenOCD driving the same server: SCANS data scans of the 372-cell register
// under EXTEST, timed inside OpenOCD. Each drscan from Run-Test/Idle is 378
// TCK cycles (Select-DR, Capture-DR, 372 shifts, Exit1-DR, Update-DR, back to
// Idle) and OpenOCD reads TDO on every shift, up to 255 reads in flight.
constexpr int OPENOCD_SCANS = 100;
constexpr double OPENOCD_CYCLES_PER_SCAN = 378;

void BM_OpenOcdDrscan(benchmark::State &state) {
    if (std::system("command -v openocd >/dev/null 2>&1") != 0) {
        state.SkipWithError("openocd is not installed");
        return;
    }
    std::string cfg = std::string(FLASHBOX_SOURCE_DIR) + "/openocd/receiver-sim.cfg";
    std::string cmd = "openocd -c 'set RECEIVER_SIM_PORT " + std::to_string(server().port) + "' -f " + cfg +
                      " -c 'tcl_port disabled' -c init -c 'irscan l64108.tap 0x0'"
                      " -c 'set t0 [clock microseconds]; for {set i 0} {$i < " +
                      std::to_string(OPENOCD_SCANS) +
                      "} {incr i} { drscan l64108.tap 372 0 }; echo \"elapsed_us [expr {[clock microseconds] - $t0}]\"'"
                      " -c shutdown 2>&1";
    for (auto _ : state) {
        FILE *p = popen(cmd.c_str(), "r");
        double us = 0;
        char line[512];
        while (p && std::fgets(line, sizeof line, p)) std::sscanf(line, "elapsed_us %lf", &us);
        if (p) pclose(p);
        if (us <= 0) {
            state.SkipWithError("no timing from openocd");
            return;
        }
        state.SetIterationTime(us / 1e6);
    }
    tck_rate(state, OPENOCD_SCANS * OPENOCD_CYCLES_PER_SCAN);
    state.counters["scans_per_s"] = benchmark::Counter(OPENOCD_SCANS, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OpenOcdDrscan)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
