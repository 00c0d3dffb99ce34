#pragma once
#include <string>

// Opens the cable named on the command line and installs it as the port
// (and, for the simulated receiver, as the clocks):
//   parport            /dev/parport0 through ppdev when it exists, else direct:0x378
//   ppdev:DEVICE       Linux ppdev
//   direct:BASE        ioperm and outb/inb at BASE (data) and BASE+1 (status)
//   sim:FILE[,OPT...]  the simulated receiver
//   remote:HOST:PORT   OpenOCD's remote_bitbang protocol over TCP
//   openocd[:HOST[:PORT]] scans through a running OpenOCD's Tcl server
//   ftdi[:VID:PID][,serial=S][,channel=A|B][,tck=HZ][,layout=NAME]
//                      an FT2232H / FT232H in MPSSE mode through libftdi1
// Returns 0 when the cable is ready; otherwise the exit status (1: cannot be
// opened, 2: the name is wrong) with a one-line message in *error.
int open_cable(const std::string &name, std::string *error);

// BASE of direct:BASE, hexadecimal as every port base (0x optional), 1 to
// FFFD; false for any other text.
bool parse_direct_base(const std::string &text, unsigned *base);

// The backends; each returns 0 or an exit status with *error set.
int open_ppdev_cable(const std::string &device, std::string *error);
int open_direct_cable(unsigned base, std::string *error);
int open_sim_cable(const std::string &cable_text, std::string *error);
int open_remote_cable(const std::string &address, std::string *error);

// True when the flash behind the cable runs on simulated time (the
// simulated receiver, an emulated adapter): the times a job reports are
// that time, not the wall clock's, and are labelled so.
extern bool cable_times_simulated;
