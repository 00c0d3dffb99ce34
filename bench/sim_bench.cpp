// TCK cycles per second through the tool's own tck_cycle into the simulated
// receiver: the rate that bounds a whole programming run on the sim: cable
// (about 840 million cycles for 1 MiB).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "cable/tap.h"
#include "cable/tck.h"
#include "host/cable.h"
#include "host/port.h"
#include "host/program_end.h"
#include "sim/l64108_pins.h"

namespace {

struct SimCable {
    std::string path = "flashbox-bench-" + std::to_string(getpid()) + ".bin";
    SimCable() {
        std::string error;
        if (open_sim_cable(path, &error) != 0) std::fprintf(stderr, "%s\n", error.c_str());
        trst_level = 1;
    }
    ~SimCable() {
        run_program_end_hooks();
        install_null_port();
        std::remove(path.c_str());
    }
};

// One boundary scan as the bus cycles make it: to Shift-DR, 373 shifts of the
// power-up image (the bus stays idle) with TDO sampled, update, back to
// Run-Test/Idle, then the EXTEST reload.
void scan_cycles(int capture) {
    const auto &cells = l64108::INITIAL_IMAGE;
    for (int i = 0; i < 4; ++i) tck_cycle(1, 0, 0);
    tck_cycle(1, 1, 0);
    tck_cycle(1, 0, 0);
    tck_cycle(1, 0, 0);
    tck_cycle(1, 0, capture);
    for (int k = 0; k < 371; ++k) tck_cycle(cells[k], 0, capture);
    tck_cycle(cells[371], 1, capture);
    tck_cycle(1, 1, 0);
    for (int i = 0; i < 3; ++i) tck_cycle(1, 0, 0);
    load_extest();
}
constexpr int CYCLES_PER_SCAN = 4 + 1 + 1 + 1 + 373 + 1 + 3 + 15; // 399

void BM_BoundaryScanCycles(benchmark::State &state) {
    SimCable cable;
    tap_reset();
    load_extest();
    const int capture = static_cast<int>(state.range(0));
    for (auto _ : state) scan_cycles(capture);
    state.SetItemsProcessed(state.iterations() * CYCLES_PER_SCAN);
    state.counters["ns_per_tck"] = benchmark::Counter(
        static_cast<double>(state.iterations() * CYCLES_PER_SCAN),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BoundaryScanCycles)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Cycles that stay in Run-Test/Idle: the bare cost of the call chain.
void BM_IdleCycles(benchmark::State &state) {
    SimCable cable;
    tap_reset();
    load_extest();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) tck_cycle(1, 0, 0);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["ns_per_tck"] = benchmark::Counter(static_cast<double>(state.iterations() * 1000),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IdleCycles);

} // namespace
