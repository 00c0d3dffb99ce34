#pragma once
// Short runs of scans through jtag/scan.h on whatever cable is open, for the
// tests that hold each cable to the same TAP behaviour. The ftdi cable needs
// the emulated FT2232H loaded at the program's start, so its runs happen in
// a child: this test program again, started on one disabled test that runs
// the probe named in its environment and writes the result to a file.
#include <cstdint>
#include <string>

// A 32-bit DR scan of ones, as captured, bit 0 first ("0111...").
using CapturedBits = std::string;

// BYPASS loaded and scanned, the TAP reset through TMS, BYPASS asked for
// again and scanned: the two captures, one per line.
std::string probe_bypass_across_reset();
// IDCODE loaded, then count captured 32-bit scans with no flush between
// them: how many captured anything but the identification, and the first
// that did ("bad N first BITS").
std::string probe_identification_reads(int count);

// Runs a probe on the cable named (opened here, closed by the program-end
// hooks after). Probes: "bypass-across-reset", "identification-reads:N".
// The result, or "open: MESSAGE" when the cable would not open.
std::string run_probe(const std::string &cable, const std::string &probe);

// run_probe in a child with the environment as it stands (an emulated
// FT2232H's settings included). *status: the child's exit status; its
// standard error in *err.
std::string run_probe_in_child(const std::string &cable, const std::string &probe, int *status, std::string *err);

// The child's side: true, with the probe run, when this process is one.
bool run_probe_if_child();
