#include "bench/bench_sim_cable.h"

#include <unistd.h>

#include <cstdio>

#include "flash/boundary_scan.h"
#include "flash/flash_commands.h"
#include "cable/cable.h"
#include "cable/tck.h"
#include "host/clock.h"
#include "host/console_io.h"
#include "host/program_end.h"

namespace {
constexpr uint8_t TCK_BIT = 0x02;
} // namespace

BenchSimCable::BenchSimCable(const char *name, const char *part)
    : path(std::string("flashbox-") + name + "-bench-" + std::to_string(getpid()) + ".bin") {
    std::string error;
    std::string text = path + (part[0] ? std::string(",part=") + part : "");
    if (open_sim_cable(text, &error) != 0) std::fprintf(stderr, "%s\n", error.c_str());
    install_scripted_console(quiet);
    trst_level = 1;
    init_boundary_cells();
    prepare_target();
}

BenchSimCable::~BenchSimCable() {
    run_program_end_hooks();
    install_null_port();
    install_host_clocks();
    install_terminal_console();
    std::remove(path.c_str());
}

void CountingPort::install() {
    inner = port;
    port = PortBackend{[](void *c, uint8_t v) {
                           auto *self = static_cast<CountingPort *>(c);
                           ++self->accesses;
                           // Counts bit 1 going from 0 to 1 between successive writes: 00, 02, 02,
                           // 00, 02 gives two edges.
                           if ((v & TCK_BIT) && !(self->last & TCK_BIT)) ++self->tck;
                           self->last = v;
                           self->inner.write_data(self->inner.ctx, v);
                       },
                       [](void *c) {
                           auto *self = static_cast<CountingPort *>(c);
                           ++self->accesses;
                           return self->inner.read_status(self->inner.ctx);
                       },
                       this};
}
