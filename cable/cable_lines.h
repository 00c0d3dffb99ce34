#pragma once
#include <cstdint>

// Where the cable's lines sit in the parallel port's registers (the standard
// PC assignment): TMS, TCK, TDI and TRST on data bits 0 to 3 (connector pins 2
// to 5), TDO on status bit 4 (Select, pin 13, not inverted). Every backend
// that carries or records the lines shares these bits.
namespace cable_lines {
constexpr uint8_t TMS = 0x01;
constexpr uint8_t TCK = 0x02;
constexpr uint8_t TDI = 0x04;
constexpr uint8_t TRST = 0x08;
constexpr uint8_t STATUS_TDO = 0x10;
} // namespace cable_lines
