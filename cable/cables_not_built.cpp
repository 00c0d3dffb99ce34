// The parallel-port cables of a build for a system without them (Windows):
// each says so in one line. (parport adds that /dev/parport0 is missing.)
#include "cable/cable.h"

#include "host/program_end.h"

namespace {

int not_built(std::string *error) {
    *error = "flashbox: este flashbox se construyo sin los cables del puerto paralelo, que solo existen en Linux";
    return EXIT_STATUS_USAGE;
}

} // namespace

int open_ppdev_cable(const std::string &, std::string *error) { return not_built(error); }

int open_direct_cable(unsigned, std::string *error) { return not_built(error); }
