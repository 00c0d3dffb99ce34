// The parallel-port cables of a build for a system without them (Windows):
// each says so in one line.
#include "cable/cable.h"

#include "host/program_end.h"

int open_ppdev_cable(const std::string &, std::string *error) {
    *error = "flashbox: este flashbox se construyo sin el cable ppdev (solo existe en Linux)";
    return EXIT_STATUS_USAGE;
}

int open_direct_cable(unsigned, std::string *error) {
    *error = "flashbox: este flashbox se construyo sin el cable direct (solo existe en Linux)";
    return EXIT_STATUS_USAGE;
}
