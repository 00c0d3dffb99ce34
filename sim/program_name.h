#pragma once
#include <string>

// The name that starts every message of the simulator ("flashbox: ..."); a
// program that serves the receiver otherwise sets its own at start.
extern const char *sim_program_name;

inline std::string sim_prefix() { return std::string(sim_program_name) + ": "; }
