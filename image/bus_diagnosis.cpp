/*
 * Judges flash lines by comparing words, without touching the bus or keeping state. Data lines are
 * judged from expected and read words, each line on its own first and then against the others to
 * find a joined one. An address bit is judged from differences between reads alone, so it needs no
 * expected values.
 */
#include "image/bus_diagnosis.h"

namespace {
constexpr int DATA_LINES = 16;

int bit_of(uint16_t word, int i) { return (word >> i) & 1; }
} // namespace

std::string line_state_text(const LineVerdict &v) {
    switch (v.state) {
    case LineState::ok: return "ok";
    case LineState::high: return "falla (alta)";
    case LineState::low: return "falla (baja)";
    case LineState::joined: return "falla (unida a " + v.joined_to + ")";
    case LineState::untested: return "sin probar";
    }
    return "sin probar";
}

std::vector<LineVerdict> judge_data_lines(const std::vector<WordSeen> &seen) {
    std::vector<LineVerdict> lines(DATA_LINES);
    for (int i = 0; i < DATA_LINES; ++i) {
        LineVerdict &v = lines[i];
        v.name = "D" + std::to_string(i);
        bool seen_low = false, seen_high = false, differs = false, always_low = true, always_high = true;
        bool low_where_differs = true;
        for (const WordSeen &s : seen) {
            const int e = bit_of(s.expected, i), r = bit_of(s.read, i);
            if (e == r) (r ? seen_high : seen_low) = true;
            if (e != r) {
                differs = true;
                if (r) low_where_differs = false;
            }
            if (r) always_low = false;
            else always_high = false;
        }
        if (!differs) {
            // A line expected at 1 in every word, as with 0xFFFF alone, has never shown a 0 and
            // stays untested, as it does when seen is empty.
            v.state = seen_low && seen_high ? LineState::ok : LineState::untested;
            continue;
        }
        if (always_low) v.state = LineState::low;
        else if (always_high) v.state = LineState::high;
        else v.state = low_where_differs ? LineState::low : LineState::high;
        // A line that never moves keeps its verdict; it could match another stuck line and pass
        // for joined to it.
        if (always_low || always_high) continue;
        // Joined: one other line reads the same wherever the two should
        // differ. Where several would fit, the words seen cannot tell which.
        int partner = -1, candidates = 0;
        for (int j = 0; j < DATA_LINES; ++j) {
            if (j == i) continue;
            bool same = true, should_differ = false;
            for (const WordSeen &s : seen) {
                if (bit_of(s.read, i) != bit_of(s.read, j)) same = false;
                if (bit_of(s.expected, i) != bit_of(s.expected, j)) should_differ = true;
            }
            if (same && should_differ) {
                partner = j;
                ++candidates;
            }
        }
        if (candidates == 1) {
            v.state = LineState::joined;
            v.joined_to = "D" + std::to_string(partner);
        }
    }
    return lines;
}

bool query_address_bit_works(const std::vector<uint16_t> &query, int bit) {
    const uint32_t mask = 1u << bit;
    // Each pair is compared once, from its member with the bit clear: for bit 2, word 3 against
    // word 7. A bit whose mask reaches the size has no pairs and gives false.
    for (uint32_t w = 0; w < query.size(); ++w)
        if (!(w & mask) && (w | mask) < query.size() && query[w] != query[w | mask]) return true;
    return false;
}

int failing_lines(const std::vector<LineVerdict> &lines) {
    int n = 0;
    for (const LineVerdict &v : lines) n += v.state != LineState::ok && v.state != LineState::untested;
    return n;
}
