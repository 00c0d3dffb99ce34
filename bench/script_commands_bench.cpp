// The commands for scripts: what their scans cost, counted at the port, and
// how long whole runs take. A real parallel port takes about 1 us per access,
// as the simulated receiver's virtual clock counts, so the counted accesses
// give the time on real hardware.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_sim_cable.h"
#include "flash/block_commands.h"
#include "flash/boundary_scan.h"
#include "flash/flash_commands.h"
#include "flash/flash_query.h"
#include "flash/pipelined_read.h"
#include "cable/cable.h"
#include "cable/port.h"
#include "cable/tck.h"
#include "host/clock.h"
#include "host/console_io.h"
#include "host/program_end.h"

namespace {

constexpr double FLASH_WORDS = 0x80000;
constexpr uint32_t SECTOR_WORDS = 0x8000;

// Pipelined reads in runs of 1024 words, as read and verify make them, against
// the menu's two-scan read: accesses per word and the estimated minutes for
// 1 MiB on a real port.
void BM_ReadWords(benchmark::State &state) {
    BenchSimCable cable("script");
    const bool pipelined = state.range(0) != 0;
    std::vector<uint16_t> words(1024);
    CountingPort counted;
    counted.install();
    uint64_t read = 0;
    for (auto _ : state) {
        if (pipelined) read_words_pipelined(0, 1024, words.data());
        else
            for (uint32_t w = 0; w < 1024; ++w) words[w] = bus_read_word(w);
        read += 1024;
    }
    counted.remove();
    double per_word = static_cast<double>(counted.accesses) / static_cast<double>(read);
    state.counters["port_accesses_per_word"] = per_word;
    state.counters["scans_per_word"] = per_word / (2 * 399 + (pipelined ? 16 : 373.0 / 2));
    state.counters["real_port_min_per_MiB"] = per_word * FLASH_WORDS / 1e6 / 60;
    state.SetItemsProcessed(static_cast<int64_t>(read));
}
BENCHMARK(BM_ReadWords)->Arg(1)->Arg(0)->ArgNames({"pipelined"})->Unit(benchmark::kMillisecond);

// One sector of a programming job: polled erase, every word that is not
// 0xFFFF in unlock bypass, full verification by pipelined reads. The
// simulated time (1 us per port access, erase 700 ms) is the real port's.
void BM_ProgramSector(benchmark::State &state) {
    BenchSimCable cable("script");
    const bool half_blank = state.range(0) != 0;
    int n = 0;
    uint64_t start_us = clock_us();
    std::vector<uint16_t> words(SECTOR_WORDS);
    const FlashRecord menu_part = menu_part_geometry();
    constexpr ProgramMethod BYPASS = ProgramMethod::unlock_bypass;
    for (auto _ : state) {
        uint32_t first = uint32_t(n) * SECTOR_WORDS, took = 0;
        erase_block_polled(menu_part, erase_block(menu_part, uint32_t(n)), 16384, &took);
        begin_programming(BYPASS);
        for (uint32_t i = 0; i < SECTOR_WORDS; ++i)
            if (!half_blank || (i / 64) % 2 == 0) program_word(BYPASS, first + i, uint16_t(i * 0x9E37u), 16, 0);
        end_programming(BYPASS);
        for (uint32_t i = 0; i < SECTOR_WORDS; i += 1024) read_words_pipelined(first + i, 1024, words.data() + i);
        n = (n + 1) % 16;
    }
    double sim_s = static_cast<double>(clock_us() - start_us) / 1e6 / static_cast<double>(state.iterations());
    state.counters["real_port_min_per_MiB"] = sim_s * 16 / 60;
}
BENCHMARK(BM_ProgramSector)->Arg(0)->Arg(1)->ArgNames({"half_blank"})->Unit(benchmark::kMillisecond)->Iterations(2);

// Sixteen polled erases (default 700 ms each on the simulated flash): the
// simulated time against the menu's fixed 16 x 1.5 s.
void BM_EraseSixteenSectors(benchmark::State &state) {
    BenchSimCable cable("script");
    double sim_s = 0;
    const FlashRecord menu_part = menu_part_geometry();
    for (auto _ : state) {
        uint64_t start = clock_us();
        uint32_t took = 0;
        for (uint32_t n = 0; n < 16; ++n) erase_block_polled(menu_part, erase_block(menu_part, n), 16384, &took);
        sim_s = static_cast<double>(clock_us() - start) / 1e6;
    }
    state.counters["sim_s"] = sim_s;
}
BENCHMARK(BM_EraseSixteenSectors)->Unit(benchmark::kMillisecond)->Iterations(1);

// Whole processes of the flashbox binary on sim: wall time.
int run_flashbox(const std::vector<std::string> &args) {
    std::vector<std::string> owned{FLASHBOX_BINARY};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_ProcessProgramFullVerify1MiB(benchmark::State &state) {
    std::string dir = "flashbox-script-bench-" + std::to_string(getpid());
    std::string flash = dir + ".flash", image = dir + ".img";
    {
        std::FILE *f = std::fopen(image.c_str(), "wb");
        const unsigned char header[12] = {'Q', 'U', 'E', 'N', 0xBF, 0xC0, 0, 0, 0, 0x10, 0, 0};
        std::fwrite(header, 1, sizeof header, f);
        for (uint32_t i = 0; i < 0x80000; ++i) {
            uint16_t w = state.range(0) && (i / 64) % 2 ? 0xFFFF : uint16_t(i * 0x9E37u + 1);
            std::fputc(w >> 8, f);
            std::fputc(w & 0xFF, f);
        }
        std::fclose(f);
    }
    for (auto _ : state) {
        int status = run_flashbox({"--cable", "sim:" + flash, "--quiet", "program", image});
        if (status != 0) state.SkipWithError("program failed");
    }
    std::remove(flash.c_str());
    std::remove(image.c_str());
}
BENCHMARK(BM_ProcessProgramFullVerify1MiB)->Arg(0)->Arg(1)->ArgNames({"half_blank"})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_ProcessEraseAll(benchmark::State &state) {
    std::string flash = "flashbox-script-bench-" + std::to_string(getpid()) + ".flash";
    for (auto _ : state) {
        int status = run_flashbox({"--cable", "sim:" + flash, "--quiet", "erase", "all"});
        if (status != 0) state.SkipWithError("erase failed");
    }
    std::remove(flash.c_str());
}
BENCHMARK(BM_ProcessEraseAll)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
