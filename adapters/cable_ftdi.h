#pragma once
// The ftdi cable: an FT2232H / FT232H adapter driven through libftdi1 in
// MPSSE mode, a scan-level cable (cable/scan_cable.h). Scans are queued as
// MPSSE commands and written in large USB transfers; TDO comes back only
// where a scan captures, and is read when the layers above flush.
#include <string>

// What follows "ftdi" on the command line:
//   [:VID:PID][,serial=S][,channel=A|B][,tck=HZ][,layout=NAME]
// 0 when the cable is ready, else the exit status with one line in *error.
int open_ftdi_cable(const std::string &options, std::string *error);
