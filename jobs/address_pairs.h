#pragma once
#include <cstdint>
#include <vector>

#include "jobs/bus_diagnosis.h"

// The address lines told from what the array holds, without writing to it:
// the words at w and at w ^ (1 << b) come from different cells, so with
// contents that are anything but uniform some such pair reads differently
// through a sound line b. A stuck or open line makes the flash see the same
// address for both, so every pair reads alike; a line shorted to its
// neighbour does the same where the neighbour is low (the low one pulls
// both down) and shows itself by reading differently where it is high.

// Words read per run: one boundary scan each, plus one per run.
constexpr uint32_t PAIR_RUN_WORDS = 16;

// Where the contents tell nothing: fewer distinct words than this among
// those read for a line (an erased or uniformly filled region).
constexpr uint32_t PAIR_DISTINCT_AT_LEAST = 4;

struct AddressPairs {
    LineState state = LineState::untested; // ok, untested, joined, or low standing for stuck or open
    int joined_bit = -1;                   // the neighbour's word-address bit, for joined
};

// Judges word-address bit b of a flash of flash_words words (a power of
// two) from runs near each of positions (word addresses). Every word read
// is added to seen, for the data lines.
AddressPairs judge_address_pairs(uint32_t flash_words, int bit, const std::vector<uint32_t> &positions,
                                 std::vector<uint16_t> *seen);

// Whether the contents near word at repeat with a stride of 2^b words:
// the runs at y and y + 2^b, y with bits b and b+1 high and b+2 low, read
// alike. On a sound board pairs one line b apart read alike everywhere
// when the contents repeat every 2^b words (or a divisor of it): then this
// stride reads alike too. Through a line b stuck, open or joined to a
// neighbour the two runs come from addresses that differ in line b+2 or
// b+1 (the carry), so they read differently wherever the contents vary:
// only then are pairs that read alike taken for a broken line. Where the
// contents cannot settle it (line b+1 broken as well, an erased stretch)
// the line is left untested: a job's look after each erase still sees an
// erase that went elsewhere, while a false failure would stop a sound
// board's job. Both runs are added to seen.
bool repeats_at_stride(uint32_t flash_words, int bit, uint32_t at, std::vector<uint16_t> *seen);

// Contents that repeat every 2^b words read alike for every line from b to
// the top: the top line is taken for a broken one only when the line
// below it works (the contents do not repeat at that stride); a stuck top
// line and two halves holding the same data read alike, which diagnose
// reports as it is. Lines below the top that repeat are left untested by
// judge_address_pairs already.
void untell_repeating_top(std::vector<AddressPairs> *lines);

// Word-address bits of a flash of flash_words words: 0 .. result-1.
int address_bits_of(uint32_t flash_words);

// The verdict line for word-address bit b, pin A(b+1); a stuck or open line
// is "falla (no distingue sus palabras)".
LineVerdict address_pairs_verdict(int bit, const AddressPairs &pairs);
