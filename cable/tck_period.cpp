/*
 * Converts nanoseconds to TCK cycles at the shortest period of the cable kind installed when
 * called.
 */
#include "cable/tck_period.h"

#include "cable/scan_cable.h"

uint32_t bit_level_tck_period_ns = 200;
uint32_t scan_level_tck_period_ns = 10;

bool cable_scans_by_itself() { return scan_cable != nullptr; }

uint32_t tck_cycles_for_ns(uint64_t ns) {
    uint64_t period = cable_scans_by_itself() ? scan_level_tck_period_ns : bit_level_tck_period_ns;
    if (period == 0) period = 1;
    // Rounds up: 250 ns gives 2 cycles at 200 ns.
    return static_cast<uint32_t>((ns + period - 1) / period);
}
