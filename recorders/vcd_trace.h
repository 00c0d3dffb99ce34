#pragma once
#include <string>

// A VCD trace of the cable: the one-bit signals tck, tms, tdi, trst and tdo
// on a 1 us timescale, as GTKWave, PulseView and sigrok's JTAG decoder read
// them. Every port access gets its own timestamp from clock_us() (pushed one
// microsecond on when the clock has not moved), so the virtual time of the
// simulated receiver or the host's monotonic clock on real cables.
//
// The tool learns a TDO bit one read after the target put it out, at the
// falling TCK edge before that read. So the events from the last falling
// edge on are held back until the next status read shows what TDO did there
// (or the next falling edge shows that nobody looked), and tdo is written at
// that edge: a decoder sampling at the rising edge sees the bit shifted out.
//
// The file is streamed through a fixed buffer; a program-end hook writes the
// rest with write(2), so the trace is complete after every ending, signals
// included.

// Creates (or truncates) the trace file and writes its header. Returns false
// with a one-line message in *error when the file cannot be created.
bool create_vcd_trace(const char *path, std::string *error);

// Puts the trace between the tool and the port backend installed now, and
// registers the hook that completes the file. create_vcd_trace first.
void install_vcd_trace();
