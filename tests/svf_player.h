#pragma once
// Plays an SVF file of the statements flashbox writes (ENDIR, ENDDR, TRST,
// STATE, SIR, SDR with TDO and MASK, RUNTEST) into the simulated receiver,
// one TCK cycle at a time, as a JTAG player would: every scan that carries a
// TDO is checked under its MASK against what the receiver shifted out. So a
// job's checks are tried on the receiver itself, without OpenOCD.
#include <string>
#include <vector>

#include "sim/receiver.h"

struct SvfPlayed {
    std::string error;            // a statement the player does not know; "" when all were played
    long statements = 0;
    long checks = 0;              // scans with a TDO
    std::vector<long> failed;     // the line of each check that failed, in order
};

SvfPlayed play_svf(const std::string &text, Receiver &r);
