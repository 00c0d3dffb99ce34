#pragma once
// The openocd: cable: scans sent to a running OpenOCD through its Tcl RPC
// server, on the tap l64108.tap that openocd/l64108.cfg declares. OpenOCD
// drives the adapter; this cable never sees a TCK edge. Opening it installs
// it as the scan-level cable (cable/scan_cable.h); the calls below are that
// face's own.
//
// Scans are queued and sent many to a request; a captured field reaches its
// destination when the queue is sent (openocd_flush), which happens before
// every wait, key and decision the layers above make.
#include <cstdint>
#include <string>

#include "cable/field_hex.h"

// The tap every scan goes to.
extern const char OPENOCD_TAP[];

// HOST[:PORT] after "openocd" (empty, ":HOST" or ":HOST:PORT"); 0 when the
// cable is ready, else the exit status with one line in *error.
int open_openocd_cable(const std::string &address, std::string *error);

// bits: one level (0/1) per bit, the first shifted first. captured, when not
// null, receives the bits shifted out (valid after the next flush).
void openocd_ir_scan(unsigned code);
void openocd_dr_scan(const uint8_t *bits, int length, uint8_t *captured);
// The same, handing on only the captured bits at positions: captured[i]
// receives bit positions[i].
void openocd_dr_scan_at(const uint8_t *bits, int length, uint8_t *captured, const uint16_t *positions,
                        int position_count);
// A scan whose captured bits positions[i] must read expected[i]: it goes
// into an SVF chunk with TDO and MASK, and openocd_checks_failed tells after
// the next flush whether any differed. Only while openocd_plays_svf().
void openocd_dr_check(const uint8_t *bits, int length, const uint16_t *positions, int position_count,
                      const uint8_t *expected);
bool openocd_checks_failed();
// The flash bus rests: a long chunk may be played here.
void openocd_bus_rests();
// Whether programming and verify go to OpenOCD as SVF chunks (an OpenOCD on
// this machine's loopback, unless cable_settings says otherwise).
bool openocd_plays_svf();
void openocd_idle(int cycles);
void openocd_tap_reset();
void openocd_trst(int asserted);
void openocd_flush();

// A field of length bits as OpenOCD prints it (cable/field_hex.h): whole
// bytes, 2 x ceil(length / 8) digits.
int openocd_field_digits(int length);
// False (and nothing stored) unless text is exactly digits hexadecimal digits.
bool hex_to_field(const std::string &text, int length, int digits, uint8_t *bits);
