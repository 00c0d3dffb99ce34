// TCK cycles per second through the tool's own tck_cycle into the simulated
// receiver: the rate that bounds a whole programming run on the sim: cable
// (about 840 million cycles for 1 MiB).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "flash/boundary_scan.h"
#include "flash/flash_commands.h"
#include "jtag/scan.h"
#include "jtag/tap.h"
#include "cable/tck.h"
#include "cable/cable.h"
#include "host/console_io.h"
#include "cable/port.h"
#include "tests/support/scripted_console.h"
#include "image/image_format.h"
#include "host/program_end.h"
#include "sim/l64108_pins.h"

namespace {

struct SimCable {
    ScriptedConsole quiet; // the identification line goes here, not to the terminal
    std::string path = "flashbox-bench-" + std::to_string(getpid()) + ".bin";
    SimCable() {
        std::string error;
        if (open_sim_cable(path, &error) != 0) std::fprintf(stderr, "%s\n", error.c_str());
        install_scripted_console(quiet);
        trst_level = 1;
    }
    ~SimCable() {
        run_program_end_hooks();
        install_null_port();
        install_terminal_console();
        std::remove(path.c_str());
    }
};

// One boundary scan through the scan level as the bus cycles make it: to
// Shift-DR, 373 shifts of the power-up image (the bus stays idle) with TDO
// sampled, update, back to Run-Test/Idle, then the EXTEST reload.
void scan_cycles(int capture) {
    const auto &cells = l64108::INITIAL_IMAGE;
    static uint8_t captured[372];
    scan_boundary(cells.data(), static_cast<int>(cells.size()), capture ? captured : nullptr);
    if (capture) scan_flush();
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
BENCHMARK(BM_BoundaryScanCycles)->UseRealTime()->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_IdleCycles)->UseRealTime();

// The programming run's inner loop with the tool's own bus cycles: one word
// in unlock bypass is 0xA0 at 0x555 and the word, two two-scan writes each,
// 4 x 399 TCK cycles. The simulator decodes every update and programs the word.
void BM_ProgramWordsInBypass(benchmark::State &state) {
    SimCable cable;
    init_boundary_cells();
    prepare_target();
    bus_write_word(0x555, 0xAA);
    bus_write_word(0x2AA, 0x55);
    bus_write_word(0x555, 0x20);
    uint32_t w = 0;
    for (auto _ : state) {
        bus_write_word_fast(0x555, 0xA0);
        bus_write_word_fast(w & 0x7FFFF, static_cast<uint16_t>(w));
        ++w;
    }
    state.counters["ns_per_tck"] = benchmark::Counter(static_cast<double>(state.iterations() * 4 * 399),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProgramWordsInBypass)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One sector of a programming run as the tool does it: erase with its fixed
// waits, then 32768 words in unlock bypass from an image file, progress line
// per word included. Sixteen of these are a whole 1 MiB run.
void BM_EraseAndProgramSector(benchmark::State &state) {
    SimCable cable;
    init_boundary_cells();
    std::string image = cable.path + ".img";
    {
        std::FILE *f = std::fopen(image.c_str(), "wb");
        for (uint32_t i = 0; i < 0x8000; ++i) {
            std::fputc(static_cast<int>((i * 0x9E37u) >> 8) & 0xFF, f);
            std::fputc(static_cast<int>(i * 0x9E37u) & 0xFF, f);
        }
        std::fclose(f);
    }
    int n = 0;
    for (auto _ : state) {
        cable.quiet.output.clear();
        image_file = std::fopen(image.c_str(), "rb");
        prepare_target();
        flash_erase_sector(n);
        flash_program_sector(n, next_image_word);
        std::fclose(image_file);
        image_file = nullptr;
        n = (n + 1) % 16;
    }
    std::remove(image.c_str());
    state.counters["s_per_MiB"] = benchmark::Counter(static_cast<double>(state.iterations()) / 16.0,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EraseAndProgramSector)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace
