#pragma once
#include <cstdint>

// Bit level: a TCK cycle whose TDO sample (0 or 1) is written to *dest, or
// dropped when dest is null, at the latest at the next scan_flush. The sample
// is queued on the cable, so a scan's bits cost one round trip on a cable
// behind a link; a local port reads the status here, as tck_cycle does.
void tck_cycle_capture(int tdi, int tms, uint8_t *dest);

// Puts every queued sample in place (after the cable sent what it holds).
void deliver_captures();
