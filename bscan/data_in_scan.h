#pragma once
#include <cstdint>

// A boundary scan like boundary_scan with capture, but TDO is sampled only
// in the 16 cycles where a data-in cell passes: on a parallel port a status
// read costs as much as a data write, so a read scan is a fifth shorter.
uint16_t boundary_scan_data_in(uint32_t address, uint16_t data, int ce_n, int we_n, int oe_n);

// Idle cycles in Run-Test/Idle (after a scan), e.g. to give the flash time.
void idle_cycles(uint32_t count);
