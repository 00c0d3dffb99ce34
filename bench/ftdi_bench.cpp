// 1 MiB jobs on the emulated FT2232H at 30 MHz, measured by the emulator's
// own counters (build/libft2232h-sim.so, FT2232H_SIM_STATS): the USB bus
// time a real adapter would need (bus_seconds = TCK / clock + turnarounds x
// 125 us), the USB round trips and the bytes each way.
//
//   flashbox_bench --benchmark_filter=Ftdi
//
// FtdiProgramVerify1MiB: `program --raw` of an image without blank words,
// full verify, the flash's own 700 ms erases. FtdiRead1MiB: `read --raw` of
// the whole flash. OpenOcdFtdiRead1MiB: the same read through OpenOCD's own
// ftdi driver on the same emulated adapter, with the openocd: cable. The
// wall time is the emulation's, not the bus's.
//
// FtdiProgramMethod1MiB/method:M/verify:V/erase_ms:E: 1 MiB at BFC00000
// into the part that programs by method M (bench/method_parts.h), with full
// verify (V 1) or none (V 0), its blocks erased in E ms each. The erases are
// polled with the wait between polls clocked as TCK, so the flash's own
// erase time (blocks x E) is in tck and bus_seconds; bus_seconds_less_erase
// and tck_per_word leave it out (tck_per_word: per programmed word, with the
// verify's scans when V is 1). With E 1 the figures are the bus's own.
// FtdiInfoStart: the wall time of a whole `info` job, start to end.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/method_parts.h"

namespace {

#ifdef FT2232H_SIM_LIBRARY
const char *const LIBRARY = FT2232H_SIM_LIBRARY;
#else
// An empty path makes usable() skip the benchmarks with an error.
const char *const LIBRARY = "";
#endif

// The process id in the name keeps runs going on at the same time out of each other's files.
std::string scratch(const char *name) { return "/tmp/flashbox-ftdi-bench-" + std::to_string(getpid()) + "-" + name; }

using Env = std::vector<std::pair<std::string, std::string>>;

// These variables are set only in the spawned child. LD_PRELOAD makes the dynamic loader take the
// emulator's functions ahead of those of the libraries the program links to.
Env emulator_env(const std::string &flash, const std::string &stats) {
    return {{"LD_PRELOAD", LIBRARY}, {"FT2232H_SIM", flash}, {"FT2232H_SIM_STATS", stats}};
}

// Returns as soon as the child is forked; the caller has to pass the pid to wait_for() to learn
// the result and reap it. The child keeps the inherited environment, with env added on top and
// replacing equal names. An empty log discards its output.
pid_t spawn(const std::vector<std::string> &argv, const Env &env, const std::string &log) {
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        for (const auto &[k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        // execvp finds the end of the arguments by this null pointer. The pointers refer to the
        // strings in argv, which stay alive until the exec replaces the process.
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers
        // copied from the benchmark process, which would otherwise run or be written twice.
        _exit(127);
    }
    return pid;
}

// Folds both kinds of ending into one number as a shell does: exit status 3 gives 3, death by
// SIGTERM (15) gives 143. Zero therefore means a normal, successful end.
int wait_for(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Splits each line at its first ": ", so "tck: 1200" becomes out["tck"] = 1200. Lines without that
// separator are skipped, and a file that cannot be opened gives an empty map.
std::map<std::string, double> read_stats(const std::string &path) {
    std::map<std::string, double> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(": ");
        if (colon != std::string::npos) out[line.substr(0, colon)] = std::strtod(line.c_str() + colon + 2, nullptr);
    }
    return out;
}

void report(benchmark::State &state, const std::map<std::string, double> &s) {
    for (const char *name : {"bus_seconds", "turnarounds", "tck", "usb_out_bytes", "usb_in_bytes"}) {
        auto it = s.find(name);
        // -1 marks a counter missing from the stats, to tell it from one that is really zero.
        state.counters[name] = it == s.end() ? -1 : it->second;
    }
}

// 1 MiB of words, none of them FFFF: every word is programmed.
void write_image(const std::string &path) {
    std::vector<uint8_t> bytes(0x100000);
    uint32_t x = 0x12345678;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        // A linear congruential step, wrapping modulo 2^32. The fixed seed gives the same image on
        // each run, so the figures stay comparable.
        x = x * 1103515245u + 12345u;
        uint16_t w = static_cast<uint16_t>(x >> 8);
        if (w == 0xFFFF) w = 0x7FFF;
        // High byte first: the word 0x1234 is stored as 12 34.
        bytes[i] = static_cast<uint8_t>(w >> 8);
        bytes[i + 1] = static_cast<uint8_t>(w);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
}

bool usable(benchmark::State &state) {
    if (*LIBRARY && access(LIBRARY, R_OK) == 0) return true;
    state.SkipWithError("the emulated FT2232H was not built");
    return false;
}

void BM_FtdiProgramVerify1MiB(benchmark::State &state) {
    if (!usable(state)) return;
    const std::string flash = scratch("flash.bin"), image = scratch("image.raw"), stats = scratch("stats");
    write_image(image);
    for (auto _ : state) {
        // Without this a further iteration would start from the flash contents the previous one
        // left behind.
        std::remove(flash.c_str());
        pid_t p = spawn({FLASHBOX_BINARY, "--quiet", "--cable", "ftdi", "program", image, "--raw"},
                        emulator_env(flash, stats), "");
        if (wait_for(p) != 0) state.SkipWithError("program failed");
    }
    // Read only after wait_for() has seen the child end, and before the loop below deletes the
    // file.
    report(state, read_stats(stats));
    for (const std::string &f : {flash, image, stats}) std::remove(f.c_str());
}
// The stats are read once, after the loop; with a single iteration they belong to exactly the run
// that was timed.
BENCHMARK(BM_FtdiProgramVerify1MiB)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_FtdiRead1MiB(benchmark::State &state) {
    if (!usable(state)) return;
    const std::string flash = scratch("flash.bin"), out = scratch("read.raw"), stats = scratch("stats");
    // Here the generated image is the emulated flash's own file, so the read has known, non-blank
    // contents to fetch.
    write_image(flash);
    for (auto _ : state) {
        pid_t p = spawn({FLASHBOX_BINARY, "--quiet", "--cable", "ftdi", "read", out, "--raw"},
                        emulator_env(flash, stats), "");
        if (wait_for(p) != 0) state.SkipWithError("read failed");
    }
    report(state, read_stats(stats));
    for (const std::string &f : {flash, out, stats}) std::remove(f.c_str());
}
BENCHMARK(BM_FtdiRead1MiB)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_FtdiProgramMethod1MiB(benchmark::State &state) {
    if (!usable(state)) return;
    const MethodPart &m = METHOD_PARTS[state.range(0)];
    const bool verify = state.range(1) != 0;
    const long erase_ms = static_cast<long>(state.range(2));
    const std::string flash = scratch("flash.bin"), image = scratch("image.raw"), stats = scratch("stats");
    write_image(image);
    for (auto _ : state) {
        std::remove(flash.c_str());
        pid_t p = spawn({FLASHBOX_BINARY, "--quiet", "--cable", "ftdi", "program", image, "--raw", "--verify",
                         verify ? "full" : "none"},
                        emulator_env(flash + "," + method_part_options(m, erase_ms), stats), "");
        if (wait_for(p) != 0) state.SkipWithError("program failed");
    }
    std::map<std::string, double> s = read_stats(stats);
    report(state, s);
    state.SetLabel(m.method);
    const double erase = m.blocks * static_cast<double>(erase_ms) / 1000, words = 0x80000;
    state.counters["bus_seconds_less_erase"] = s["bus_seconds"] - erase;
    state.counters["tck_per_word"] = (s["tck"] - erase * 30e6) / words;
    for (const std::string &f : {flash, image, stats}) std::remove(f.c_str());
}
BENCHMARK(BM_FtdiProgramMethod1MiB)
    ->ArgNames({"method", "verify", "erase_ms"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}, {1, 700}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void BM_FtdiInfoStart(benchmark::State &state) {
    if (!usable(state)) return;
    const std::string flash = scratch("flash.bin"), stats = scratch("stats");
    for (auto _ : state) {
        pid_t p = spawn({FLASHBOX_BINARY, "--cable", "ftdi", "info"}, emulator_env(flash, stats), "");
        if (wait_for(p) != 0) state.SkipWithError("info failed");
    }
    report(state, read_stats(stats));
    for (const std::string &f : {flash, stats}) std::remove(f.c_str());
}
BENCHMARK(BM_FtdiInfoStart)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// Starts OpenOCD on the emulated adapter, finds its Tcl port in the log, then times a flashbox
// process that reads the flash through it. The emulator's counters belong to the OpenOCD process,
// so that one has to end before they are read.
void BM_OpenOcdFtdiRead1MiB(benchmark::State &state) {
    if (!usable(state)) return;
    const std::string flash = scratch("flash.bin"), out = scratch("read.raw"), stats = scratch("stats");
    const std::string log = scratch("openocd.log");
    write_image(flash);
    const std::string cfg = std::string(FLASHBOX_SOURCE_DIR) + "/openocd/ft2232h-sim.cfg";
    for (auto _ : state) {
        state.PauseTiming();
        // Port 0 lets the system pick a free port, which OpenOCD then announces in its log.
        pid_t ocd = spawn({"openocd", "-f", cfg, "-c", "tcl_port 0", "-c", "gdb_port disabled"},
                          emulator_env(flash, stats), log);
        unsigned port = 0;
        // Up to 500 looks at the log, 20 ms apart, about ten seconds in all. The log is reopened
        // and read from the top each time, and port stays 0 until a line matches.
        for (int waited = 0; waited < 10000 && port == 0; waited += 20) {
            usleep(20000);
            FILE *f = std::fopen(log.c_str(), "r");
            char text[256];
            while (f && std::fgets(text, sizeof text, f))
                std::sscanf(text, "Info : Listening on port %u for tcl connections", &port);
            if (f) std::fclose(f);
        }
        state.ResumeTiming();
        if (port == 0) {
            state.SkipWithError("OpenOCD did not start");
        } else {
            // No emulator variables for this child: it reaches the adapter only over TCP, through
            // OpenOCD.
            pid_t p = spawn({FLASHBOX_BINARY, "--quiet", "--cable", "openocd:127.0.0.1:" + std::to_string(port), "read",
                             out, "--raw"},
                            {}, "");
            if (wait_for(p) != 0) state.SkipWithError("read failed");
        }
        // Done also when no port was found, so that no OpenOCD process outlives the iteration.
        kill(ocd, SIGTERM); // OpenOCD closes the adapter: the counters are written
        wait_for(ocd);
    }
    report(state, read_stats(stats));
    for (const std::string &f : {flash, out, stats, log}) std::remove(f.c_str());
}
BENCHMARK(BM_OpenOcdFtdiRead1MiB)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
