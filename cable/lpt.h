#pragma once
#include <cstdint>

#include "cable/cable_lines.h"

// The PC parallel port as the cable uses it.
constexpr unsigned LPT_DATA = 0x378;   // byte write: the four output lines
constexpr unsigned LPT_STATUS = 0x379; // byte read: bit 4 is TDO

// Data-register bits (connector pins 2 to 5); bits 4 to 7 stay 0.
constexpr uint8_t LPT_TMS = cable_lines::TMS;
constexpr uint8_t LPT_TCK = cable_lines::TCK;
constexpr uint8_t LPT_TDI = cable_lines::TDI;
constexpr uint8_t LPT_TRST = cable_lines::TRST;
// Status-register bit of TDO (Select, connector pin 13, not inverted).
constexpr uint8_t LPT_STATUS_TDO = cable_lines::STATUS_TDO;
