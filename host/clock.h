#pragma once
#include <cstdint>

// The two clocks the tool reads: milliseconds since program start (spun on by
// every fixed wait) and the calendar clock in whole seconds (elapsed-time
// reports). The host clocks are installed by default; the simulated receiver
// replaces both with its virtual time.
struct ClockSource {
    uint32_t (*millis)(void *ctx);
    int64_t (*seconds)(void *ctx);
    uint64_t (*micros)(void *ctx); // monotonic microseconds (traces); reading it costs no time
    void *ctx;
    // Gives the processor away for about ms milliseconds of this clock; null
    // for a clock that only moves when it is read (virtual time), where a
    // wait must spin.
    void (*sleep_ms)(void *ctx, uint32_t ms) = nullptr;
};

extern ClockSource clock_source;

inline uint32_t clock_ms() { return clock_source.millis(clock_source.ctx); }
inline int64_t calendar_seconds() { return clock_source.seconds(clock_source.ctx); }
inline uint64_t clock_us() { return clock_source.micros(clock_source.ctx); }

// Monotonic milliseconds since the process started and time(), from the host.
void install_host_clocks();
