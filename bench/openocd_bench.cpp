// Boundary scans through OpenOCD to receiver-sim on loopback: the openocd:
// cable (many scans per Tcl request) against OpenOCD's own drscan loop run
// inside OpenOCD, both in the same run against the same processes.
//
//   flashbox_bench --benchmark_filter=OpenOcdTcl
//
// scans_per_s counts 372-cell scans (Time / 2000 is the time of one); the cable's extra over the
// loop is what the Tcl requests, their parsing and the TCP round trips add.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "adapters/cable_table.h"
#include "bench/receiver_sim_child.h"
#include "adapters/cable_openocd.h"
#include "adapters/openocd_rpc.h"
#include "host/program_end.h"

namespace {

constexpr int CELLS = 372;
constexpr int SCANS = 2000;

// A child process and the port it listens on, stopped with the run.
struct Child {
    pid_t pid = -1;
    unsigned port = 0;
    ~Child() { stop_child(pid); }
};

// receiver-sim on a free port, then OpenOCD on it with its Tcl server on a
// free port (read from its log).
struct Servers {
    Child sim, openocd;
    std::string flash = "/tmp/flashbox-openocd-bench-" + std::to_string(getpid()) + ".bin";
    std::string log = "/tmp/flashbox-openocd-bench-" + std::to_string(getpid()) + ".log";

    Servers() {
        sim.pid = start_receiver_sim(flash, &sim.port);
        if (sim.port == 0) return;
        openocd.pid = start_openocd(openocd_receiver_sim_args(sim.port), log, &openocd.port);
    }
    ~Servers() {
        std::remove(flash.c_str());
        std::remove(log.c_str());
    }
};

Servers &servers() {
    static Servers s;
    return s;
}

// The bus idle with the data bus driven: CE#, WE#, OE# high.
std::vector<uint8_t> idle_cells() {
    std::vector<uint8_t> cells(CELLS, 0);
    cells[97] = cells[215] = cells[246] = 1;
    return cells;
}

bool open_cable(benchmark::State &state) {
    std::string error;
    if (servers().openocd.port == 0 ||
        open_openocd_cable(":127.0.0.1:" + std::to_string(servers().openocd.port), &error) != 0) {
        state.SkipWithError(("OpenOCD not reachable: " + error).c_str());
        return false;
    }
    openocd_ir_scan(0x0);
    return true;
}

void per_scan(benchmark::State &state) {
    state.counters["scans_per_s"] = benchmark::Counter(SCANS, benchmark::Counter::kIsIterationInvariantRate);
}

// SCANS scans through the cable, flushed once (the cable sends a request
// whenever its queue is full).
void cable_scans(benchmark::State &state, bool capture) {
    if (!open_cable(state)) return;
    std::vector<uint8_t> cells = idle_cells();
    std::vector<std::vector<uint8_t>> captured(capture ? SCANS : 0, std::vector<uint8_t>(CELLS));
    for (auto _ : state) {
        for (int i = 0; i < SCANS; ++i) openocd_dr_scan(cells.data(), CELLS, capture ? captured[i].data() : nullptr);
        openocd_flush();
    }
    run_program_end_hooks();
    per_scan(state);
    state.counters["scans_per_request"] = 512;
}

void BM_OpenOcdTclCableScans(benchmark::State &state) { cable_scans(state, false); }
BENCHMARK(BM_OpenOcdTclCableScans)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenOcdTclCableCaptures(benchmark::State &state) { cable_scans(state, true); }
BENCHMARK(BM_OpenOcdTclCableCaptures)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// OpenOCD's own loop of SCANS drscans, timed inside OpenOCD: no TCP, no Tcl
// request beyond the one that runs the loop.
void BM_OpenOcdTclOwnDrscanLoop(benchmark::State &state) {
    std::string why;
    int fd = servers().openocd.port == 0 ? -1
                                         : rpc_connect("127.0.0.1", std::to_string(servers().openocd.port), 5000,
                                                       60000, &why);
    if (fd < 0) {
        state.SkipWithError(("OpenOCD not reachable: " + why).c_str());
        return;
    }
    std::vector<uint8_t> cells = idle_cells();
    std::string value = "0x" + field_to_hex(cells.data(), CELLS, (CELLS + 3) / 4);
    std::string result;
    rpc_call(fd, "irscan l64108.tap 0x0", 30000, &result);
    std::string loop = "set t0 [clock microseconds]; for {set i 0} {$i < " + std::to_string(SCANS) +
                       "} {incr i} { drscan l64108.tap 372 " + value + " }; expr {[clock microseconds] - $t0}";
    for (auto _ : state) {
        if (rpc_call(fd, loop, 30000, &result) != RpcOutcome::OK) {
            state.SkipWithError(("loop failed: " + result).c_str());
            break;
        }
        state.SetIterationTime(std::atof(result.c_str()) / 1e6);
    }
    close(fd);
    per_scan(state);
}
BENCHMARK(BM_OpenOcdTclOwnDrscanLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
