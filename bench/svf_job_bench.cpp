// The SVF job of a 1 MiB image without blank words: the time to write it,
// its size, its TCK cycles and waits, and what a player needs for it on an
// FT2232H at 6 and 30 MHz TCK (OpenOCD clocks a RUNTEST's cycles and then
// sleeps its time, so the estimate is cycles / f + the waits).
//
//   flashbox_bench --benchmark_filter=SvfJob
//
// The time OpenOCD's own player needs against receiver-sim is a measured
// run of its own (README, "Speed through OpenOCD"): about 17 minutes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "recorders/svf_writer.h"
#include "jobs/svf_job.h"

namespace {

constexpr uint32_t FLASH_WORDS = 0x80000;

void BM_SvfJobWholeFlashNoBlankWord(benchmark::State &state) {
    std::string base = "/tmp/flashbox-svf-bench-" + std::to_string(getpid());
    std::string raw = base + ".raw", out = base + ".svf";
    {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < FLASH_WORDS; ++i) {
            uint16_t w = static_cast<uint16_t>(i * 0x9E37u + 0x8001u);
            if (w == 0xFFFF) w = 0xFFFE; // no blank word: every one is programmed
            bytes.push_back(static_cast<uint8_t>(w >> 8));
            bytes.push_back(static_cast<uint8_t>(w));
        }
        FILE *f = std::fopen(raw.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) state.SkipWithError("image");
        if (f) std::fclose(f);
    }
    SvfJob job;
    job.image.file = raw;
    job.image.raw = true;
    job.image.cpu_address = 0xBFC00000;
    job.out = out;
    for (auto _ : state) {
        // The job's summary lines go nowhere.
        std::fflush(stdout);
        int saved = dup(1), null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        int status = run_svf_job(job);
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        close(null_fd);
        if (status != 0) state.SkipWithError("svf program failed");
    }
    const SvfTotals &t = svf_totals();
    state.counters["svf_MB"] = static_cast<double>(t.bytes) / 1e6;
    state.counters["tck_G"] = static_cast<double>(t.tck) / 1e9;
    state.counters["waits_s"] = t.wait_seconds;
    state.counters["ft2232h_6MHz_s"] = static_cast<double>(t.tck) / 6e6 + t.wait_seconds;
    state.counters["ft2232h_30MHz_s"] = static_cast<double>(t.tck) / 30e6 + t.wait_seconds;
    std::remove(raw.c_str());
    std::remove(out.c_str());
}
BENCHMARK(BM_SvfJobWholeFlashNoBlankWord)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
