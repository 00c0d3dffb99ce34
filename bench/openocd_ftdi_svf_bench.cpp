// Program + full verify through OpenOCD's own ftdi driver on the emulated
// FT2232H at 30 MHz (build/libft2232h-sim.so preloaded into OpenOCD), both
// ways in the same run: every scan a Tcl drscan, and programming and verify
// as SVF chunks. The emulator's counters (FT2232H_SIM_STATS, written when
// OpenOCD closes the adapter) give the USB round trips a real adapter would
// pay (turnarounds) and the bus time (bus_seconds = TCK / clock +
// turnarounds x 125 us); the cable counts the DR scans it handed over.
//
//   flashbox_bench --benchmark_filter=OpenOcdFtdi
//
// round_trips_per_scan = turnarounds / scans. The wall time is the
// emulation's, not the bus's.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/method_parts.h"
#include "bench/receiver_sim_child.h"
#include "adapters/cable_openocd.h"
#include "cable/cable_settings.h"
#include "host/program_end.h"
#include "jobs/script_jobs.h"

namespace {

#ifdef FT2232H_SIM_LIBRARY
const char *const LIBRARY = FT2232H_SIM_LIBRARY;
#else
const char *const LIBRARY = "";
#endif

std::string scratch(const std::string &name) {
    return "/tmp/flashbox-ocd-ftdi-bench-" + std::to_string(getpid()) + "-" + name;
}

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

// bytes of words, none of them FFFF: every word is programmed.
void write_image(const std::string &path, size_t bytes) {
    std::vector<char> data(bytes);
    uint32_t x = 0x2468ACE1;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        x = x * 1103515245u + 12345u;
        uint16_t w = static_cast<uint16_t>(x >> 8);
        if (w == 0xFFFF) w = 0x7FFF;
        data[i] = static_cast<char>(w >> 8);
        data[i + 1] = static_cast<char>(w);
    }
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<long>(bytes));
}

// args: image bytes, 1 for SVF chunks; the part by its method
// (bench/method_parts.h; 0, the receiver's own) and its block erase time in
// ms (700; 1 leaves the bus's own time, to compare with FtdiProgramMethod1MiB).
void BM_OpenOcdFtdiProgramVerify(benchmark::State &state) {
    if (!*LIBRARY || access(LIBRARY, R_OK) != 0) {
        state.SkipWithError("the emulated FT2232H was not built");
        return;
    }
    const size_t bytes = static_cast<size_t>(state.range(0));
    const bool chunks = state.range(1) != 0;
    const MethodPart &m = METHOD_PARTS[state.range(2)];
    const std::string flash = scratch("flash.bin"), image = scratch("image.raw"), stats = scratch("stats");
    const std::string log = scratch("openocd.log");
    write_image(image, bytes);
    ProgramJob job;
    job.image.file = image;
    job.image.raw = true;
    job.image.has_address = true;
    job.image.cpu_address = 0xBFC00000;
    job.verify = VerifyMode::full;
    job.quiet = true;
    uint64_t scans = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(flash.c_str());
        std::remove(stats.c_str());
        setenv("LD_PRELOAD", LIBRARY, 1);
        setenv("FT2232H_SIM", (flash + "," + method_part_options(m, static_cast<long>(state.range(3)))).c_str(), 1);
        setenv("FT2232H_SIM_STATS", stats.c_str(), 1);
        unsigned port = 0;
        pid_t ocd = start_openocd({"-f", std::string(FLASHBOX_SOURCE_DIR) + "/openocd/ft2232h-sim.cfg"}, log, &port);
        unsetenv("LD_PRELOAD");
        unsetenv("FT2232H_SIM");
        unsetenv("FT2232H_SIM_STATS");
        state.ResumeTiming();
        std::string error;
        cable_settings.openocd_svf_chunks = chunks;
        cable_counters.openocd_dr_scans = 0;
        if (port == 0 || open_openocd_cable(":127.0.0.1:" + std::to_string(port), &error) != 0) {
            state.SkipWithError(("OpenOCD on the emulated FT2232H: " + error).c_str());
        } else {
            int status = run_program_job(job);
            run_program_end_hooks();
            if (status != 0) state.SkipWithError(("the job ended with status " + std::to_string(status)).c_str());
        }
        scans = cable_counters.openocd_dr_scans;
        cable_settings.openocd_svf_chunks = true;
        state.PauseTiming();
        stop_child(ocd); // OpenOCD closes the adapter: the counters are written
        state.ResumeTiming();
    }
    std::map<std::string, double> s = read_stats(stats);
    state.SetLabel(std::string(chunks ? "SVF chunks, " : "scan by scan (Tcl drscan), ") + m.method);
    state.counters["scans"] = static_cast<double>(scans);
    for (const char *name : {"turnarounds", "bus_seconds", "tck", "usb_out_bytes", "usb_in_bytes"})
        state.counters[name] = s.count(name) ? s[name] : -1;
    state.counters["round_trips_per_scan"] = scans && s.count("turnarounds") ? s["turnarounds"] / scans : -1;
    for (const std::string &f : {flash, image, stats, log}) std::remove(f.c_str());
}
BENCHMARK(BM_OpenOcdFtdiProgramVerify)
    ->ArgNames({"bytes", "svf", "method", "erase_ms"})
    ->Args({128 << 10, 0, 0, 700})
    ->Args({128 << 10, 1, 0, 700})
    ->Args({1 << 20, 0, 0, 700})
    ->Args({1 << 20, 1, 0, 700})
    ->Args({1 << 20, 1, 0, 1})
    ->Args({1 << 20, 1, 1, 1})
    ->Args({1 << 20, 1, 2, 1})
    ->Args({1 << 20, 1, 3, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
