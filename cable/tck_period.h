#pragma once
#include <cstdint>

// The shortest TCK period the installed cable can produce, in nanoseconds.
// Waits that the flash needs between two bus events (a word's program time,
// the settling of a read address) are counted in TCK cycles from it. A
// bit-level cable makes every cycle of two port writes, and no port access
// is shorter than 100 ns; a cable that scans by itself sets its own.
extern uint32_t cable_tck_period_ns;

// Cycles of at least `ns` nanoseconds on this cable, rounded up.
uint32_t tck_cycles_for_ns(uint64_t ns);
