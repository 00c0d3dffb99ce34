/*
 * Splits the whole seconds since start into minutes and a remainder for the caller's format.
 */
#include "prompt/print.h"
#include "prompt/fatal_stop.h"
#include "host/clock.h"

void elapsed_report(int64_t start, const char *format) {
    int64_t end = calendar_seconds();
    double t = static_cast<double>(end - start);
    // 125 s gives 2.08, cut to m = 2, leaving s = 5.
    double m = static_cast<double>(static_cast<int64_t>(t / 60)); // truncated toward zero
    double s = t - 60 * m;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    console_printf(format, m, s);
#pragma GCC diagnostic pop
}
