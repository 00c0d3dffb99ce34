#pragma once
#include <cstdint>

// The cables' bounds and choices, with the values every user gets. Tests set
// them to reach a case sooner (a shorter bound), benchmarks to measure one
// way against another; nothing else changes them.
struct CableSettings {
    // How long the remote cable waits for an answer or for room to send
    // before it takes the connection as lost.
    int remote_reply_timeout_ms = 10000;
    // How long an OpenOCD request may wait for its reply before the
    // connection is taken as lost.
    int openocd_reply_timeout_ms = 30000;
    // False: every scan goes by Tcl even to an OpenOCD on loopback.
    bool openocd_svf_chunks = true;
};

extern CableSettings cable_settings;

// What the cables count as they go (the benchmarks read it).
struct CableCounters {
    uint64_t openocd_dr_scans = 0; // DR scans handed to OpenOCD, by either way
};

extern CableCounters cable_counters;
