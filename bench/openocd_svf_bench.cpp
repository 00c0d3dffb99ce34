// A program + full verify job through OpenOCD's remote_bitbang adapter to
// receiver-sim on loopback, both ways in the same run against the same
// processes: every scan a Tcl drscan (as for an OpenOCD on another host),
// and programming and verify as SVF chunks played by OpenOCD's svf.
//
//   flashbox_bench --benchmark_filter=OpenOcdProgramVerify
//
// Real time per iteration is the whole job: identification, the erase of
// one sector (receiver-sim's 700 ms, polled by drscan), 4096 words
// programmed, all 32768 words of the sector verified.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/receiver_sim_child.h"
#include "adapters/cable_openocd.h"
#include "cable/cable_settings.h"
#include "host/program_end.h"
#include "jobs/script_jobs.h"

namespace {

constexpr uint32_t IMAGE_WORDS = 4096;

struct Bench {
    pid_t sim = -1, openocd = -1;
    unsigned sim_port = 0, tcl_port = 0;
    std::string stem = "/tmp/flashbox-svf-bench-" + std::to_string(getpid());
    Bench() {
        sim = start_receiver_sim(stem + ".bin", &sim_port);
        if (sim_port != 0) openocd = start_openocd(openocd_receiver_sim_args(sim_port), stem + ".log", &tcl_port);
        // A raw image of words that are neither blank nor alike.
        FILE *f = std::fopen((stem + ".raw").c_str(), "wb");
        for (uint32_t i = 0; f && i < IMAGE_WORDS; ++i) {
            uint16_t w = static_cast<uint16_t>(i * 40503u + 7);
            std::fputc(w >> 8, f);
            std::fputc(w & 0xFF, f);
        }
        if (f) std::fclose(f);
    }
    ~Bench() {
        stop_child(openocd);
        stop_child(sim);
        for (const char *end : {".bin", ".log", ".raw"}) std::remove((stem + end).c_str());
    }
};

Bench &bench() {
    static Bench b;
    return b;
}

void BM_OpenOcdProgramVerify(benchmark::State &state) {
    const bool chunks = state.range(0) != 0;
    if (bench().tcl_port == 0) {
        state.SkipWithError("OpenOCD on receiver-sim did not start");
        return;
    }
    ProgramJob job;
    job.image.file = bench().stem + ".raw";
    job.image.raw = true;
    job.image.has_address = true;
    job.image.cpu_address = 0xBFC10000;
    job.verify = VerifyMode::full;
    job.quiet = true;
    for (auto _ : state) {
        cable_settings.openocd_svf_chunks = chunks;
        std::string error;
        if (open_openocd_cable(":127.0.0.1:" + std::to_string(bench().tcl_port), &error) != 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        int status = run_program_job(job);
        run_program_end_hooks();
        if (status != 0) {
            state.SkipWithError(("the job ended with status " + std::to_string(status)).c_str());
            break;
        }
    }
    cable_settings.openocd_svf_chunks = true;
    state.SetLabel(chunks ? "SVF chunks" : "scan by scan (Tcl drscan)");
    state.counters["words_programmed"] = IMAGE_WORDS;
    state.counters["words_verified"] = 32768;
}
BENCHMARK(BM_OpenOcdProgramVerify)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(2);

} // namespace
