#pragma once
#include <cstdint>
#include <string>

#include "cable/port.h"
#include "host/clock.h"

// The receiver behind the sim: cable while it is installed, for tests that
// look at the flash, the pins and the faults; nullptr when none is open.
class Receiver;
Receiver *sim_receiver();

// The flash file that --cable CABLE names when it is a sim: cable; empty
// otherwise. For the checks made before anything is opened.
std::string sim_cable_flash_path(const std::string &cable);

// The glue that makes a simulated receiver the cable: its port registers as
// the tool's port, and its virtual time as the tool's clocks (the calendar
// clock counting from calendar_base seconds). The sim: cable, receiver-sim
// and the fuzz targets all reach a receiver this way.

PortBackend sim_port(Receiver *receiver);
ClockSource sim_clocks(Receiver *receiver, int64_t calendar_base);
