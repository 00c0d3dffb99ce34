#pragma once
// A scan-level cable that drives nothing: every scan becomes an SVF
// statement (recorders/svf_writer.h), so that a whole job, planned with the
// tool's own bus cycles, can be played later by any SVF player.
//
// A player cannot hand captured bits back: the cable checks by itself
// (scan_cable.h's dr_check), each check becoming TDO and MASK on the checked
// bits, and reports no failure (the player stops at one). A capturing scan
// checks nothing and reads zeros.
#include <cstdint>

// Installs the cable on the SVF file that svf_begin opened.
void install_svf_cable();

// From now on each check gets a comment line before it, "! verifica
// ADDRESS": first for the first check, then step more for each next one
// (a player's "tdo check error at line N" then leads to the word).
void svf_label_checks(uint32_t first, uint32_t step);
