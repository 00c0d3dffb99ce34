// Host cost of the boundary scans, through a port that does nothing: what the
// tool adds on top of the port accesses themselves (about 1 us each on a real
// parallel port).
#include <benchmark/benchmark.h>

#include "flash/boundary_scan.h"
#include "cable/port.h"

namespace {

// Port accesses of one scan: 399 TCK cycles of two data writes, plus one
// status read for each of the 373 sampled cycles when capturing.
constexpr double WRITES_PER_SCAN = 2 * 399;
constexpr double READS_PER_CAPTURE = 373;

void report(benchmark::State &state, double accesses_per_scan, double scans_per_iteration) {
    state.counters["scans"] = benchmark::Counter(scans_per_iteration, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["per_access"] = benchmark::Counter(accesses_per_scan * scans_per_iteration,
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_ScanWrite(benchmark::State &state) {
    install_null_port();
    init_boundary_cells();
    uint32_t a = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(boundary_scan(a, static_cast<uint16_t>(a), BUS_IDLE, Capture::NONE));
        a += 2;
    }
    report(state, WRITES_PER_SCAN, 1);
}
BENCHMARK(BM_ScanWrite)->UseRealTime();

void BM_ScanCapture(benchmark::State &state) {
    install_null_port();
    init_boundary_cells();
    uint32_t a = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(boundary_scan(a, 0, BUS_IDLE, Capture::DATA_IN));
        a += 2;
    }
    report(state, WRITES_PER_SCAN + READS_PER_CAPTURE, 1);
}
BENCHMARK(BM_ScanCapture)->UseRealTime();

// One programmed word: 0xA0 at 0x555 and the word, two two-scan writes each.
void BM_ProgramWordCycles(benchmark::State &state) {
    install_null_port();
    init_boundary_cells();
    uint32_t w = 0;
    for (auto _ : state) {
        bus_write_word_fast(0x555, 0xA0);
        bus_write_word_fast(w & 0x7FFFF, static_cast<uint16_t>(w));
        ++w;
    }
    report(state, WRITES_PER_SCAN, 4);
}
BENCHMARK(BM_ProgramWordCycles)->UseRealTime();

void BM_ReadWord(benchmark::State &state) {
    install_null_port();
    init_boundary_cells();
    uint32_t w = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bus_read_word(w & 0x7FFFF));
        ++w;
    }
    report(state, WRITES_PER_SCAN + READS_PER_CAPTURE / 2, 2);
}
BENCHMARK(BM_ReadWord)->UseRealTime();

} // namespace
