// Menu keys 2 and 6 run whole against the simulated receiver, console output
// collected and thrown away: the wall time of one query test (three reads)
// and of one quick view (128 reads, 256 boundary scans).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "flash/boundary_scan.h"
#include "cable/tck.h"
#include "console/direct_flash_commands.h"
#include "cable/cable.h"
#include "host/console_io.h"
#include "cable/port.h"
#include "host/program_end.h"
#include "tests/support/scripted_console.h"

namespace {

struct SimSession {
    std::string path = "flashbox-bench-cmds-" + std::to_string(getpid()) + ".bin";
    ScriptedConsole con;
    SimSession() {
        std::string error;
        if (open_sim_cable(path, &error) != 0) std::fprintf(stderr, "%s\n", error.c_str());
        install_scripted_console(con);
        init_boundary_cells();
        trst_level = 1;
    }
    ~SimSession() {
        run_program_end_hooks();
        install_null_port();
        install_terminal_console();
        std::remove(path.c_str());
    }
};

void BM_QuickView(benchmark::State &state) {
    SimSession s;
    for (auto _ : state) {
        flash_quick_view();
        s.con.output.clear();
    }
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_QuickView)->Unit(benchmark::kMillisecond);

void BM_QueryTest(benchmark::State &state) {
    SimSession s;
    for (auto _ : state) {
        flash_dialog_test();
        s.con.output.clear();
    }
}
BENCHMARK(BM_QueryTest)->Unit(benchmark::kMillisecond);

} // namespace
