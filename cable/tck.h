#pragma once
#include <cstdint>

// The level every data-register write puts on TRST (0 low, else high).
extern int trst_level;

// One TCK cycle with the given TDI and TMS levels. With sample nonzero the
// status register is read first and the TDO bit (0 or 1) returned: the bit
// the target put out at the previous falling edge. Otherwise returns 0 and
// reads nothing.
int tck_cycle(int tdi, int tms, int sample);

// The same cycle with its TDO sample queued instead of waited for. A local
// port reads the status here, before the cycle's two writes, exactly as
// tck_cycle does; a cable behind a link sends the request with the writes.
// tck_queued_tdo gives the queued bits back, oldest first; at most
// SAMPLE_QUEUE_SIZE may wait uncollected.
constexpr int SAMPLE_QUEUE_SIZE = 4096;
void tck_cycle_queued_sample(int tdi, int tms);
int tck_queued_tdo();

// Sends what the cable holds queued (writes, sample requests, a scan-level
// cable's scans). Called before every wait, key or line read and decision on
// captured data; delay_ms calls it itself.
void cable_flush();

// Puts level on TRST: trst_level, then one cycle with TMS and TDI low that
// carries it to the line (on a scan-level cable, its TRST call).
void trst_drive(int level);

// The start-up TRST pulse: low for a second, then released. A cable
// without a TRST line has nothing to hold: it resets the TAP by TMS and
// waits for nothing.
void power_up_reset();

// Whether the installed cable has a TRST line (every bit-level cable does).
bool cable_has_trst();

// Waits ms milliseconds of the tool's clock: asleep on the host's clock,
// reading it over and over on a virtual one (which moves as it is read).
void delay_ms(int32_t ms);
