#pragma once
// A small reader of the VCD traces the cable writes, for checks from the
// waveform's side: which signals exist, whether time only moves forward, and
// which level each signal has at any moment.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct VcdChange {
    uint64_t at;
    std::string signal; // by its name (tck, tms, ...)
    int level;          // 0 or 1
};

struct VcdTrace {
    std::string timescale;
    std::map<std::string, int> widths; // signal name -> width
    std::vector<VcdChange> changes;    // in file order
    std::vector<uint64_t> stamps;      // every #time, in file order
    std::string error;                 // empty when the file parsed

    // The signal's level just after all changes at time at.
    int level_at(const std::string &signal, uint64_t at) const;
    // Times at which the signal changed to level.
    std::vector<uint64_t> edges(const std::string &signal, int level) const;
};

VcdTrace read_vcd(const std::string &path);
