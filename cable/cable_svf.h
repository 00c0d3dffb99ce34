#pragma once
// A scan-level cable that drives nothing: every scan becomes an SVF
// statement (cable/svf_writer.h), so that a whole job, planned with the
// tool's own bus cycles, can be played later by any SVF player.
//
// A player cannot hand captured bits back. A capturing scan takes the next
// of the values given to svf_expect_captures and has the player check them
// (TDO and MASK on the sampled bits); its tdo receives those same values.
// A capturing scan with no value left checks nothing and reads zeros.
#include <cstddef>
#include <cstdint>

// Installs the cable on the SVF file that svf_begin opened.
void install_svf_cable();

// values[i]: the levels the i-th next capturing scan must read, bit j for its
// j-th sampled bit (at most 16).
void svf_expect_captures(const uint16_t *values, size_t count);
