#pragma once
#include <string>

// BASE of direct:BASE, hexadecimal as every port base (0x optional), 1 to
// FFFD; false for any other text.
bool parse_direct_base(const std::string &text, unsigned *base);

// True for a text of digits alone: after remote: or openocd: it is a port
// on this machine (openocd:6666), never a host (a resolver would take 6666
// for the IPv4 address 0.0.26.10).
bool is_port_alone(const std::string &text);

// The backends; each returns 0 or an exit status with *error set.
int open_ppdev_cable(const std::string &device, std::string *error);
int open_direct_cable(unsigned base, std::string *error);
int open_sim_cable(const std::string &cable_text, std::string *error);
int open_remote_cable(const std::string &address, std::string *error);

// True when the flash behind the cable runs on simulated time (the
// simulated receiver, an emulated adapter): the times a job reports are
// that time, not the wall clock's, and are labelled so.
extern bool cable_times_simulated;
