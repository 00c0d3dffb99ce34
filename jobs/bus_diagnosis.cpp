#include "jobs/bus_diagnosis.h"

#include <algorithm>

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
    case LineState::alike: return "falla (no distingue sus palabras)";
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
            v.state = seen_low && seen_high ? LineState::ok : LineState::untested;
            continue;
        }
        if (always_low) v.state = LineState::low;
        else if (always_high) v.state = LineState::high;
        else v.state = low_where_differs ? LineState::low : LineState::high;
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

// The chance of a false "falla" on a sound board whose flash holds random
// words: every address read gives an independent word, so a sound line
// reads one level in N of them with chance 2^(1-N) and two sound lines
// read alike in all N with chance 2^-N. Over 16 lines and their 120 pairs
// that is at most 16 * 2^(1-N) + 120 * 2^-N = 152 * 2^-N, below one in a
// million from N = 28 on. The judgement needs 64 distinct values, so at
// least 64 addresses: 152 * 2^-64, about 8e-18. diagnose reads thousands of
// words (jobs/diagnose_job.cpp), where random contents fall short of 64
// distinct values only with a chance far smaller still, so they conclude.
std::vector<LineVerdict> judge_array_data_lines(const std::vector<uint16_t> &words) {
    std::vector<LineVerdict> lines(DATA_LINES);
    std::vector<uint16_t> sorted = words;
    std::sort(sorted.begin(), sorted.end());
    const bool telling = static_cast<uint32_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin()) >=
                         ARRAY_DISTINCT_AT_LEAST;
    uint16_t seen_low = 0, seen_high = 0;
    for (uint16_t w : words) {
        seen_high |= w;
        seen_low |= static_cast<uint16_t>(~w);
    }
    for (int i = 0; i < DATA_LINES; ++i) {
        LineVerdict &v = lines[i];
        v.name = "D" + std::to_string(i);
        if (!telling) continue;
        const bool low = bit_of(seen_low, i), high = bit_of(seen_high, i);
        if (!low || !high) {
            v.state = high ? LineState::high : LineState::low;
            continue;
        }
        v.state = LineState::ok;
        for (int j = 0; j < DATA_LINES; ++j) {
            if (j == i || !bit_of(seen_low, j) || !bit_of(seen_high, j)) continue;
            bool alike = true;
            for (uint16_t w : words) alike = alike && bit_of(w, i) == bit_of(w, j);
            if (!alike) continue;
            v.state = LineState::joined;
            v.joined_to = "D" + std::to_string(j);
            break;
        }
    }
    return lines;
}

std::vector<LineVerdict> merge_data_verdicts(const std::vector<LineVerdict> &known,
                                             const std::vector<LineVerdict> &array) {
    std::vector<LineVerdict> lines = known;
    auto fails = [](const LineVerdict &v) { return v.state != LineState::ok && v.state != LineState::untested; };
    for (size_t i = 0; i < lines.size() && i < array.size(); ++i) {
        if (array[i].state == LineState::joined || (!fails(known[i]) && fails(array[i]))) lines[i] = array[i];
        else if (known[i].state == LineState::untested && array[i].state == LineState::ok) lines[i] = array[i];
    }
    return lines;
}

bool query_address_bit_works(const std::vector<uint16_t> &query, int bit) {
    const uint32_t mask = 1u << bit;
    for (uint32_t w = 0; w < query.size(); ++w)
        if (!(w & mask) && (w | mask) < query.size() && query[w] != query[w | mask]) return true;
    return false;
}

int failing_lines(const std::vector<LineVerdict> &lines) {
    int n = 0;
    for (const LineVerdict &v : lines) n += v.state != LineState::ok && v.state != LineState::untested;
    return n;
}
