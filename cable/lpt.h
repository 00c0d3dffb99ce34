#pragma once
#include <cstdint>

// The PC parallel port as the cable uses it.
constexpr unsigned LPT_DATA = 0x378;   // byte write: the four output lines
constexpr unsigned LPT_STATUS = 0x379; // byte read: bit 4 is TDO

// Where the cable's lines sit in the port's registers (the standard PC
// assignment). Every backend that carries or records the lines (the ports,
// the remote cable and its server, the trace) uses these bits; the simulated
// receiver has its own copy, from the hardware's side.
// Data-register bits (connector pins 2 to 5); bits 4 to 7 stay 0.
constexpr uint8_t LPT_TMS = 0x01;
constexpr uint8_t LPT_TCK = 0x02;
constexpr uint8_t LPT_TDI = 0x04;
constexpr uint8_t LPT_TRST = 0x08;
// Status-register bit of TDO (Select, connector pin 13, not inverted).
constexpr uint8_t LPT_STATUS_TDO = 0x10;
