#pragma once
#include <string>

#include "cable/port.h"

// The simulated receiver as the server drives it: FLASHFILE[,OPTION...] as
// for flashbox's sim: cable, its flash timers on the host's monotonic clock
// (over a network the waits are the client's real waits) plus a microsecond
// per cable access, as on a parallel port. The flash file is written back by
// a program-end hook.
// Returns 0 with the receiver as a port backend in *out, or an exit status
// (1: cannot be opened, 2: a wrong option) with a one-line message.
int open_served_receiver(const char *flash_arg, PortBackend *out, std::string *error);
