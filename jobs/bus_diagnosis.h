#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The judgement of the flash bus's lines from what the flash answered,
// apart from the reads themselves so that it can be checked on its own.

// A word the flash must answer and the word read in its place.
struct WordSeen {
    uint16_t expected;
    uint16_t read;
};

// alike: an address line whose words read alike wherever the contents
// differ elsewhere, stuck at a level that cannot be told, or open.
enum class LineState : uint8_t { ok, high, low, joined, untested, alike };

struct LineVerdict {
    std::string name; // "D3", "A5", "TDO"
    LineState state = LineState::untested;
    std::string joined_to; // for joined
};

// "ok", "falla (alta)", "falla (baja)", "falla (unida a D4)",
// "falla (no distingue sus palabras)", "sin probar".
std::string line_state_text(const LineVerdict &v);

// Data lines D0..D15: each must be seen at 0 and at 1 as expected; a line
// that differs reads always low, always high, or the same as exactly one
// other line wherever the two should differ (joined), else low or high by
// the level it gave where it differed.
std::vector<LineVerdict> judge_data_lines(const std::vector<WordSeen> &seen);

// Data lines D0..D15 from words read out of the array, whose values are
// not known in advance: where the words vary enough (at least
// ARRAY_DISTINCT_AT_LEAST distinct values), a line that reads one level in
// all of them is stuck there, and a line that reads like another in all of
// them (each seen at both levels) is joined to it; a line seen at both
// levels otherwise works. Too few distinct words: every line untested.
constexpr uint32_t ARRAY_DISTINCT_AT_LEAST = 64;
std::vector<LineVerdict> judge_array_data_lines(const std::vector<uint16_t> &words);

// The two judgements of the data lines in one: a join seen in the array
// first (the known words may show only one of the two lines), then a
// failure in the known words, then one in the array; ok where either saw
// the line work.
std::vector<LineVerdict> merge_data_verdicts(const std::vector<LineVerdict> &known,
                                             const std::vector<LineVerdict> &array);

// Word-address bit b (pin A(b+1)) from reads at addresses 0..count-1 in a
// mode whose answers differ from address to address (the CFI query): a line
// that works shows some pair of addresses that differ in that bit only
// reading differently; a stuck or open line never does (broken data lines
// do not make different words equal).
bool query_address_bit_works(const std::vector<uint16_t> &query, int bit);

// Data lines that fail (anything but ok or untested).
int failing_lines(const std::vector<LineVerdict> &lines);
