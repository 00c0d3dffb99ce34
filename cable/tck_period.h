#pragma once
#include <cstdint>

// The shortest TCK period a cable may produce, in nanoseconds. Waits that the
// flash needs between two bus events (a word's program time, the settling of
// a read address) are counted in TCK cycles from it. A bit-level cable makes
// every cycle of two port writes, and no port access is shorter than 100 ns;
// a cable that scans by itself (a USB adapter) may clock at tens of MHz.
extern uint32_t bit_level_tck_period_ns;  // 200
extern uint32_t scan_level_tck_period_ns; // 10: up to 100 MHz

bool cable_scans_by_itself();

// Cycles of at least `ns` nanoseconds on the installed cable, rounded up.
uint32_t tck_cycles_for_ns(uint64_t ns);
