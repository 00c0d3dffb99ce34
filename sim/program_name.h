#pragma once
#include <string>

// The name that starts every message of the simulator ("flashbox: ..."); a
// program that serves the receiver sets its own at start, before anything
// can go wrong (receiver-sim does), so that every message names it, those
// written at a signal's end included.
extern const char *sim_program_name;

inline std::string sim_prefix() { return std::string(sim_program_name) + ": "; }
