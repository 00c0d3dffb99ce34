#include "server/served_receiver.h"

#include "cable/cable_sim.h"
#include "host/clock.h"
#include "host/program_end.h"
#include "sim/receiver.h"

namespace {

Receiver receiver;

// The flash's erase and program times pass on the host's monotonic clock, so
// a client's waits are real waits whatever number of accesses they cost; and
// every cable access adds the microsecond it takes on a real parallel port.
// The tool never polls the flash: it counts on the cable being slower than a
// word program (16 us for the 1600 accesses between two words). The server
// takes an access in nanoseconds, and on host time alone a loopback client
// would write the next word's command into a flash still busy with the last.
uint64_t host_now_us(void *) { return clock_us() + receiver.virtual_us(); }

// Runs at every end, also from the signal path: only async-signal-safe work.
void finish_receiver(void *) {
    if (!receiver.finish()) report_end_hook_failure();
}

} // namespace

int open_served_receiver(const char *flash_arg, PortBackend *out, std::string *error) {
    FlashArgument arg = split_flash_argument(flash_arg);
    int status = receiver.open(arg.flash_path, arg.options, error);
    if (status != 0) {
        receiver.set_fault_summary(false);
        return status == 2 ? EXIT_STATUS_USAGE : EXIT_STATUS_FAILURE;
    }
    receiver.set_time_source(SimTimeSource{host_now_us, nullptr});
    at_program_end(finish_receiver, nullptr);
    *out = sim_port(&receiver);
    return 0;
}
