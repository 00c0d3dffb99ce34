#pragma once
#include <cstdint>

#include "flash/boundary_scan.h"

// Sets the cells of one bus scan (control levels, data-bus drive, address
// and data bits) in boundary_cells, as boundary_scan does.
void set_bus_cells(uint32_t address, uint16_t data, Strobes strobes);

// A boundary scan with these levels that samples TDO only where the 16
// data-in cells pass: on a parallel port a status read costs as much as a
// data write, so a read scan is a fifth shorter. data_in[i] receives data
// bit i (0 or 1) at the next scan_flush, perhaps sooner; null: no capture.
void boundary_scan_data_in(uint32_t address, uint16_t data, Strobes strobes, uint8_t *data_in);

// The same scan on a cable that checks by itself (jtag/scan.h): the 16
// data-in cells must read expected.
void boundary_scan_data_in_check(uint32_t address, uint16_t data, Strobes strobes, uint16_t expected);

// The word of 16 captured data-in bits.
uint16_t data_in_word(const uint8_t *data_in);
