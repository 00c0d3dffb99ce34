#include "cable/cable_sim.h"

#include <ctime>
#include <memory>

#include "cable/cable.h"
#include "host/clock.h"
#include "cable/port.h"
#include "host/program_end.h"
#include "sim/receiver.h"
#include "sim/sim_options.h"

namespace {

std::unique_ptr<Receiver> active;
int64_t calendar_base = 0; // the calendar clock when the receiver's clocks were installed

void sim_write_data(void *ctx, uint8_t value) { static_cast<Receiver *>(ctx)->write_data(value); }
uint8_t sim_read_status(void *ctx) { return static_cast<Receiver *>(ctx)->read_status(); }

// The tool's clocks run on the receiver's virtual time: a millisecond-clock
// reading costs a microsecond, so that fixed waits end after as many
// simulated milliseconds and every run gives the same port traffic.
uint32_t sim_millis(void *ctx) { return static_cast<Receiver *>(ctx)->read_millis(); }
int64_t sim_seconds(void *ctx) {
    return calendar_base + static_cast<int64_t>(static_cast<Receiver *>(ctx)->now_us() / 1000000);
}
uint64_t sim_micros(void *ctx) { return static_cast<Receiver *>(ctx)->now_us(); }

// Runs at every program end, also from a signal handler. A flash that could
// not be saved makes a successful end a failed one.
void sim_program_end(void *ctx) {
    if (!static_cast<Receiver *>(ctx)->finish()) report_end_hook_failure();
}

void close_active() {
    if (!active) return;
    remove_program_end_hook(sim_program_end, active.get());
    if (!active->finish()) report_end_hook_failure();
    if (port.ctx == active.get()) install_null_port();
    if (clock_source.ctx == active.get()) install_host_clocks();
    active.reset();
}

} // namespace

Receiver *sim_receiver() { return active.get(); }

PortBackend sim_port(Receiver *receiver) { return PortBackend{sim_write_data, sim_read_status, receiver}; }

ClockSource sim_clocks(Receiver *receiver, int64_t base) {
    calendar_base = base;
    return ClockSource{sim_millis, sim_seconds, sim_micros, receiver};
}

std::string sim_cable_flash_path(const std::string &cable) {
    const std::string prefix = "sim:";
    if (cable.compare(0, prefix.size(), prefix) != 0) return "";
    return split_flash_argument(cable.substr(prefix.size())).flash_path;
}

int open_sim_cable(const std::string &cable_text, std::string *error) {
    close_active();
    auto receiver = std::make_unique<Receiver>();
    int status = receiver->open_from_text(cable_text, error);
    if (status != 0) {
        receiver->set_fault_summary(false);
        return status == 2 ? EXIT_STATUS_USAGE : EXIT_STATUS_FAILURE;
    }
    active = std::move(receiver);
    port = sim_port(active.get());
    clock_source = sim_clocks(active.get(), static_cast<int64_t>(std::time(nullptr)));
    cable_times_simulated = true;
    at_program_end(sim_program_end, active.get());
    return 0;
}
