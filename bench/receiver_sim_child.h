#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

// receiver-sim started on a free loopback port for a benchmark run, its
// messages to /dev/null. Returns its pid (and *port, 0 when it did not say
// which port it took within 10 s), or -1.
pid_t start_receiver_sim(const std::string &flash, unsigned *port);

// SIGTERM, then waits for it.
void stop_child(pid_t pid);

// OpenOCD with these arguments (its configuration) and its Tcl server on a
// free port, its log in log. Returns its pid and *tcl_port (0 when it did
// not say within 10 s which port it took).
pid_t start_openocd(const std::vector<std::string> &args, const std::string &log, unsigned *tcl_port);

// OpenOCD's remote_bitbang adapter on the receiver-sim at sim_port.
std::vector<std::string> openocd_receiver_sim_args(unsigned sim_port);
