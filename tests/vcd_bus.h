#pragma once
// The flash bus as a --trace file shows it: the trace's cable lines walked
// through the L64108's TAP (BusTrace), streamed, as a programming run makes
// millions of edges.
#include <string>

#include "tests/bus_trace.h"

BusTrace bus_of_vcd(const std::string &vcd);
