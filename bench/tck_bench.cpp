// CPU cost of one TCK cycle on the driver's side: everything but the port
// accesses themselves, measured through a port that keeps no wires. A real
// ISA/LPC port access costs about a microsecond on top of this per access.
#include <benchmark/benchmark.h>

#include "cable/tck.h"
#include "cable/port.h"

namespace {

void BM_TckCycle(benchmark::State &state) {
    install_null_port();
    trst_level = 1;
    int tdi = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tck_cycle(tdi, 0, 0));
        tdi ^= 1;
    }
}
BENCHMARK(BM_TckCycle)->UseRealTime();

void BM_TckCycleWithSample(benchmark::State &state) {
    install_null_port();
    trst_level = 1;
    int tdi = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tck_cycle(tdi, 0, 1));
        tdi ^= 1;
    }
}
BENCHMARK(BM_TckCycleWithSample)->UseRealTime();

} // namespace
