#pragma once
#include <cstdint>

#include "cable/port.h"
#include "cable/tck.h"

// Bit level: a TCK cycle whose TDO sample (0 or 1) is written to *dest, or
// dropped when dest is null, at the latest at the next scan_flush. The sample
// is queued on a cable that queues (one round trip per scan behind a link);
// a local port reads the status here, as tck_cycle does.
void tck_cycle_capture_queued(int tdi, int tms, uint8_t *dest);
extern unsigned queued_capture_count;

inline void tck_cycle_capture(int tdi, int tms, uint8_t *dest) {
    // A local port answers at once: with nothing queued ahead, the bit goes
    // straight to its place, by the same status read.
    if (!port.sample && queued_capture_count == 0) {
        int tdo = tck_cycle(tdi, tms, 1);
        if (dest) *dest = static_cast<uint8_t>(tdo);
        return;
    }
    tck_cycle_capture_queued(tdi, tms, dest);
}

// Puts every queued sample in place (after the cable sent what it holds).
void deliver_captures();
