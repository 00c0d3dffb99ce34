#include "cable/tck_period.h"

uint32_t cable_tck_period_ns = 200;

uint32_t tck_cycles_for_ns(uint64_t ns) {
    uint64_t period = cable_tck_period_ns > 0 ? cable_tck_period_ns : 1;
    return static_cast<uint32_t>((ns + period - 1) / period);
}
