#include "jobs/address_pairs.h"

#include <algorithm>
#include <bit>

#include "flash/pipelined_read.h"

namespace {

// Which neighbour bits the pairs hold high: none (both low), the one below,
// or the one above.
enum class Neighbour { both_low, below_high, above_high };

struct PairCount {
    bool differs = false;
    uint32_t pairs = 0;
};

// The run for bit b near x: bit b and its two neighbours as asked, the
// rest of x kept, aligned to a run.
uint32_t run_start(uint32_t x, int b, Neighbour n, uint32_t flash_words) {
    uint32_t s = x & ~(PAIR_RUN_WORDS - 1) & (flash_words - 1);
    const uint32_t below = b > 0 ? 1u << (b - 1) : 0, here = 1u << b, above = 1u << (b + 1);
    s &= ~(below | here | above);
    if (n == Neighbour::below_high) s |= below;
    if (n == Neighbour::above_high) s |= above;
    // A neighbour inside the run is chosen word by word instead.
    return s & ~(PAIR_RUN_WORDS - 1) & (flash_words - 1);
}

bool bit_is(uint32_t w, int b, bool high) { return b < 0 || b >= 32 || (((w >> b) & 1) != 0) == high; }

PairCount count_pairs(uint32_t flash_words, int b, Neighbour n, const std::vector<uint32_t> &positions,
                      std::vector<uint16_t> *seen) {
    PairCount c;
    const uint32_t here = 1u << b;
    std::vector<uint16_t> a(PAIR_RUN_WORDS), other(PAIR_RUN_WORDS);
    for (uint32_t x : positions) {
        const uint32_t s = run_start(x, b, n, flash_words);
        read_words_pipelined(s, PAIR_RUN_WORDS, a.data());
        seen->insert(seen->end(), a.begin(), a.end());
        const bool inside = here < PAIR_RUN_WORDS; // the partner lies in the same run
        if (!inside) {
            read_words_pipelined(s | here, PAIR_RUN_WORDS, other.data());
            seen->insert(seen->end(), other.begin(), other.end());
        }
        for (uint32_t i = 0; i < PAIR_RUN_WORDS; ++i) {
            const uint32_t w = s + i;
            if (!bit_is(w, b, false) || !bit_is(w, b - 1, n == Neighbour::below_high) ||
                !bit_is(w, b + 1, n == Neighbour::above_high))
                continue;
            const uint16_t partner = inside ? a[i | here] : other[i];
            ++c.pairs;
            if (a[i] != partner) c.differs = true;
        }
    }
    return c;
}

uint32_t distinct_words(std::vector<uint16_t> words) {
    std::sort(words.begin(), words.end());
    return static_cast<uint32_t>(std::unique(words.begin(), words.end()) - words.begin());
}

} // namespace

bool repeats_at_stride(uint32_t flash_words, int bit, uint32_t at, std::vector<uint16_t> *seen) {
    const uint32_t here = 1u << bit, mask = flash_words - 1;
    const uint32_t first = ((at & ~(here << 2)) | here | (here << 1)) & mask;
    std::vector<uint16_t> a(PAIR_RUN_WORDS), b(PAIR_RUN_WORDS);
    read_words_pipelined(first, PAIR_RUN_WORDS, a.data());
    read_words_pipelined((first + here) & mask, PAIR_RUN_WORDS, b.data());
    seen->insert(seen->end(), a.begin(), a.end());
    seen->insert(seen->end(), b.begin(), b.end());
    return a == b;
}

int address_bits_of(uint32_t flash_words) { return std::bit_width(flash_words) - 1; }

AddressPairs judge_address_pairs(uint32_t flash_words, int bit, const std::vector<uint32_t> &positions,
                                 std::vector<uint16_t> *seen) {
    AddressPairs r;
    std::vector<uint16_t> read;
    const PairCount plain = count_pairs(flash_words, bit, Neighbour::both_low, positions, &read);
    seen->insert(seen->end(), read.begin(), read.end());
    if (plain.differs) {
        r.state = LineState::ok;
        return r;
    }
    if (plain.pairs == 0 || distinct_words(read) < PAIR_DISTINCT_AT_LEAST) return r; // the contents cannot tell
    // Every pair alike. Contents that repeat every 2^b words (or less) read
    // so through a sound line: they are told from a broken line by a stride
    // of 2^b that carries into the lines above (see repeats_at_stride). The
    // top line has no line above: it is left to untell_repeating_top.
    const int top = address_bits_of(flash_words) - 1;
    if (bit < top) {
        bool repeats = true;
        for (uint32_t x : positions) repeats = repeats_at_stride(flash_words, bit, x, seen) && repeats;
        if (repeats) return r;
    }
    // A neighbour held high shows whether it pulls this line down.
    for (int n : {bit - 1, bit + 1}) {
        if (n < 0 || n > top) continue;
        const PairCount with = count_pairs(flash_words, bit, n < bit ? Neighbour::below_high : Neighbour::above_high,
                                           positions, seen);
        if (with.differs) {
            r.state = LineState::joined;
            r.joined_bit = n;
            return r;
        }
    }
    r.state = LineState::low;
    return r;
}

void untell_repeating_top(std::vector<AddressPairs> *lines) {
    if (lines->empty()) return;
    AddressPairs &top = lines->back();
    const bool below_works = lines->size() < 2 || (*lines)[lines->size() - 2].state == LineState::ok;
    if (top.state == LineState::low && !below_works) top.state = LineState::untested;
}

LineVerdict address_pairs_verdict(int bit, const AddressPairs &pairs) {
    LineVerdict v;
    v.name = "A" + std::to_string(bit + 1);
    v.state = pairs.state;
    if (pairs.state == LineState::joined) v.joined_to = "A" + std::to_string(pairs.joined_bit + 1);
    if (pairs.state == LineState::low) v.state = LineState::alike;
    return v;
}
