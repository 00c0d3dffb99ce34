#pragma once
#include <string>
#include <sys/types.h>

// receiver-sim started on a free loopback port for a benchmark run, its
// messages to /dev/null. Returns its pid (and *port, 0 when it did not say
// which port it took within 10 s), or -1.
pid_t start_receiver_sim(const std::string &flash, unsigned *port);

// SIGTERM, then waits for it.
void stop_child(pid_t pid);
