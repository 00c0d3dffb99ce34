#pragma once
#include <cstdint>

// Flash reads at one boundary scan per word: each scan puts the next word's
// address on the bus (CE# and OE# low throughout) and captures the word that
// the scan before addressed. A run of n words costs n + 1 scans: the first
// only addresses, the last only captures and ends the cycle with CE# and OE#
// high. Between an address update and its capture lie at least 1 us (idle
// cycles are added on a cable fast enough to need them); only the 16 data-in
// cells are sampled.
void read_words_pipelined(uint32_t first_word, uint32_t count, uint16_t *out);

// The same reads where expected[i] is the word first_word + i should hold:
// a cable that checks by itself is given the expected words and says only
// whether all of them were read; when one differed, the run is read again
// with ordinary captures. out receives the words read (expected when they
// all matched). Any other cable reads as read_words_pipelined.
void read_words_expecting(uint32_t first_word, uint32_t count, const uint16_t *expected, uint16_t *out);

// One read cycle of its own (two scans): CE# and OE# fall and rise around
// it, so the flash's toggle bits move on. For status polling.
uint16_t read_word_cycle(uint32_t word_address);
// Two such cycles, both answers brought in at once (a toggle-bit poll).
void read_word_cycles(uint32_t word_address, uint16_t *first, uint16_t *second);

// Scans of a pipelined run of count words.
constexpr uint64_t pipelined_read_scans(uint64_t count) { return count == 0 ? 0 : count + 1; }
