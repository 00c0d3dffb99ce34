// What a programmed word costs by programming method, counted at the port
// on the simulated receiver carrying a part that takes that method: TCK
// cycles and port accesses per word, and the estimated minutes per MiB on
// a real parallel port (about 1 us per access, as the simulator counts).
// As in the commands for scripts, EXTEST stays loaded between the scans
// (extest_kept 1; 0: the menu's reload after every scan), and Intel words go
// in runs of 256 with one status read a run.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_sim_cable.h"
#include "flash/block_commands.h"
#include "flash/flash_query.h"
#include "jtag/scan.h"

namespace {

constexpr double WORDS_PER_MIB = 0x80000;
constexpr uint32_t WORDS = 4096; // programmed per iteration, all in one block
constexpr uint32_t INTEL_RUN = 256;

// The simulated receiver carrying a part, and its CFI answer.
struct PartCable {
    BenchSimCable cable;
    FlashInfo info{};
    explicit PartCable(const char *part) : cable("method", part) { query_flash(&info); }
};

// One block erased outside the count, then WORDS words programmed by the
// part's own method; the word's program wait of a fast cable never applies
// on a parallel port.
void program_by_method(benchmark::State &state, const char *part, ProgramMethod want) {
    PartCable cable(part);
    if (state.range(0)) scan_keep_extest();
    const FlashRecord &g = cable.info.geometry;
    // A part whose table leaves bypass to be tried takes four cycles as every AMD part does.
    const bool tried = want == ProgramMethod::four_cycle && g.bypass_source == FactSource::probe;
    const ProgramMethod method = tried ? want : program_method(g);
    if (cable.info.refusal != CfiRefusal::none || method != want) {
        state.SkipWithError("the part does not take this method");
        return;
    }
    const EraseBlock block = erase_block(g, g.blocks / 2);
    std::vector<uint32_t> addresses;
    std::vector<uint16_t> data;
    CountingPort counted;
    uint64_t words = 0;
    for (auto _ : state) {
        state.PauseTiming();
        uint32_t took = 0;
        erase_block_polled(g, block, 60000, &took);
        state.ResumeTiming();
        counted.install();
        begin_programming(method);
        const uint32_t page = g.buffer_bytes / 2;
        for (uint32_t i = 0; i < WORDS;) {
            if (method == ProgramMethod::write_buffer) {
                addresses.clear();
                data.clear();
                for (uint32_t k = 0; k < page; ++k, ++i) {
                    addresses.push_back(block.first_word + i);
                    data.push_back(uint16_t(i * 0x9E37u + 1));
                }
                program_buffer(block, addresses.data(), data.data(), page, g.buffer_typical_us, g.buffer_max_us);
            } else if (method == ProgramMethod::intel_word) {
                addresses.clear();
                data.clear();
                for (uint32_t k = 0; k < INTEL_RUN; ++k, ++i) {
                    addresses.push_back(block.first_word + i);
                    data.push_back(uint16_t(i * 0x9E37u + 1));
                }
                program_intel_run(addresses.data(), data.data(), INTEL_RUN, g.word_typical_us, g.word_max_us);
            } else {
                program_word(method, block.first_word + i, uint16_t(i * 0x9E37u + 1), 0, g.word_max_us);
                ++i;
            }
        }
        end_programming(method);
        counted.remove();
        words += WORDS;
    }
    const double n = static_cast<double>(words);
    state.counters["tck_per_word"] = static_cast<double>(counted.tck) / n;
    state.counters["port_accesses_per_word"] = static_cast<double>(counted.accesses) / n;
    state.counters["real_port_min_per_MiB"] = static_cast<double>(counted.accesses) / n * WORDS_PER_MIB / 1e6 / 60;
    state.SetItemsProcessed(static_cast<int64_t>(words));
}

void BM_ProgramWordUnlockBypass(benchmark::State &state) {
    program_by_method(state, "am29lv320dt", ProgramMethod::unlock_bypass);
}
void BM_ProgramWordFourCycle(benchmark::State &state) {
    program_by_method(state, "am29lv800bb", ProgramMethod::four_cycle);
}
void BM_ProgramWordWriteBuffer(benchmark::State &state) {
    program_by_method(state, "s29gl128p", ProgramMethod::write_buffer);
}
void BM_ProgramWordIntel(benchmark::State &state) { program_by_method(state, "28f320b3b", ProgramMethod::intel_word); }

BENCHMARK(BM_ProgramWordUnlockBypass)->ArgName("extest_kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ProgramWordFourCycle)->ArgName("extest_kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ProgramWordWriteBuffer)->ArgName("extest_kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ProgramWordIntel)->ArgName("extest_kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
