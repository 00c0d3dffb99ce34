#pragma once
// The makers and parts that an identifier names (autoselect's manufacturer
// and device codes, or Intel's read identifier), for info's "nombre:" line:
// the parts the receiver is known to carry and those of their families.
// The simulated receiver keeps its own tables; these are the tool's.
#include <cstdint>
#include <string>

// "AMD Am29LV800BB"; "Intel (dispositivo desconocido)" for a maker known
// with a device that is not; "desconocido" when the maker is not known.
std::string flash_part_name(uint16_t manufacturer, uint16_t device);
