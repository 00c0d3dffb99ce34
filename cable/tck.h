#pragma once
#include <cstdint>

// The level every data-register write puts on TRST (0 low, else high).
extern int trst_level;

// One TCK cycle with the given TDI and TMS levels. With sample nonzero the
// status register is read first and the TDO bit (0 or 1) returned: the bit
// the target put out at the previous falling edge. Otherwise returns 0 and
// reads nothing.
int tck_cycle(int tdi, int tms, int sample);

// The start-up TRST pulse: low for a second, then released.
void power_up_reset();

// Spins on the millisecond clock for ms milliseconds.
void delay_ms(int32_t ms);
