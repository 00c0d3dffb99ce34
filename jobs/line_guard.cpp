#include "jobs/line_guard.h"

#include <algorithm>

#include "flash/cfi_geometry.h"
#include "flash/pipelined_read.h"
#include "jobs/address_pairs.h"
#include "jobs/flash_trouble.h"
#include "jobs/progress_line.h"
#include "jobs/script_target.h"
#include "prompt/script_print.h"

namespace {

// One place per job, in the middle of the first block to touch (the last
// one's if the first reads uniform there), its in-block lines above the run
// low so that a line joined to a neighbour shows. A shared run of 16 words
// there and one partner run of 8 words per line above the run: every line
// gets 2 to 8 pairs (A2 and A3, whose neighbours lie in the run, 2), which
// through a sound line on random contents all read alike with chance 2^-32
// at most. Cost on a 1 MiB flash: 17 + 15 x 9 = 152 scans, two runs of 17
// more per line that reads alike (to tell contents that repeat).
constexpr uint16_t ERASED = 0xFFFF;
constexpr uint32_t PARTNER_WORDS = 8;
// Words compared outside each block, per line above it, before and after
// its erase.
constexpr uint32_t WATCH_WORDS = 8;

// A run outside block n, at its first place with line b flipped, as it
// read before the erase.
struct Watched {
    uint32_t block;
    int bit;
    uint32_t first;
    std::vector<uint16_t> before;
};

std::vector<Watched> watched;
uint64_t words_read = 0;

void read_run(uint32_t first, uint32_t count, std::vector<uint16_t> *out) {
    out->resize(count);
    read_words_pipelined(first, count, out->data());
    words_read += count;
}

std::string line_name(int bit) { return "A" + std::to_string(bit + 1); }

bool uniform(const std::vector<uint16_t> &run) {
    return std::all_of(run.begin(), run.end(), [&](uint16_t w) { return w == run[0]; });
}

uint32_t place_of(const EraseBlock &b) { return (b.first_word + b.words / 2) & ~(PAIR_RUN_WORDS - 1); }

// Line b at the place whose run is base: ok, untested or low (broken).
LineState judge_line(uint32_t flash_words, int bit, uint32_t place, const std::vector<uint16_t> &base) {
    const uint32_t here = 1u << bit;
    std::vector<uint16_t> partner, words = base;
    bool differs = false;
    if (here < PAIR_RUN_WORDS) {
        // Only pairs whose neighbour lines are low: a line joined to one
        // reads right where the other is high.
        const uint32_t low = here | (here << 1) | (here >> 1);
        for (uint32_t i = 0; i < PAIR_RUN_WORDS; ++i)
            if (!(i & low) && base[i] != base[i | here]) differs = true;
    } else {
        read_run(place ^ here, PARTNER_WORDS, &partner);
        words.insert(words.end(), partner.begin(), partner.end());
        differs = !std::equal(partner.begin(), partner.end(), base.begin());
    }
    if (differs) return LineState::ok;
    std::sort(words.begin(), words.end());
    if (std::unique(words.begin(), words.end()) - words.begin() < PAIR_DISTINCT_AT_LEAST) return LineState::untested;
    // The top line: two halves that hold the same data read so (it has no
    // line above to tell them by), and so do contents that repeat: the
    // looks after each erase are left to see a stuck top line.
    if (bit == address_bits_of(flash_words) - 1) return LineState::untested;
    std::vector<uint16_t> stride;
    const bool repeats = repeats_at_stride(flash_words, bit, place, &stride);
    words_read += stride.size();
    if (repeats) return LineState::untested;
    // Contents may repeat only near the place (an image whose words repeat
    // every 2^b over a few blocks): a broken line reads alike everywhere, so
    // the pairs at a place far off (line b+2 flipped, or the top one) must
    // read alike too; there they differ on a sound board.
    const int top = address_bits_of(flash_words) - 1;
    const uint32_t far = place ^ (bit + 2 <= top ? 1u << (bit + 2) : 1u << top);
    std::vector<uint16_t> there, partner_there;
    read_run(far, PARTNER_WORDS, &there);
    read_run(far ^ here, PARTNER_WORDS, &partner_there);
    // Alike there only where the words there vary; an erased stretch cannot
    // confirm it.
    if (there != partner_there) return LineState::ok;
    return uniform(there) ? LineState::untested : LineState::low;
}

} // namespace

uint64_t line_guard_words_read() { return words_read; }

int check_lines_before_erase(const std::vector<int> &blocks, bool force) {
    watched.clear();
    if (blocks.empty()) return 0;
    const FlashRecord &g = script_geometry;
    const uint32_t flash_words = g.size_bytes / 2;
    const int bits = address_bits_of(flash_words);
    std::vector<uint16_t> base;
    uint32_t place = 0;
    for (int n : {blocks.front(), blocks.back()}) {
        place = place_of(erase_block(g, static_cast<uint32_t>(n)));
        read_run(place, PAIR_RUN_WORDS, &base);
        if (!uniform(base)) break;
    }
    for (int bit = 0; bit < bits; ++bit) {
        if (judge_line(flash_words, bit, place, base) != LineState::low) continue;
        progress_end();
        print_error("flashbox: la linea de direccion %s no distingue las palabras de los bloques a tocar (leen igual "
                    "donde el contenido difiere); nada se ha borrado: prueba flashbox diagnose, o --force-lines si la "
                    "flash guarda de verdad lo mismo en las dos mitades\n",
                    line_name(bit).c_str());
        if (!force) return 1;
    }
    // The lines above each block: its words' partners lie in other blocks.
    std::vector<uint16_t> run;
    for (int n : blocks) {
        const EraseBlock b = erase_block(g, static_cast<uint32_t>(n));
        for (int bit = 0; bit < bits; ++bit) {
            if ((1u << bit) < b.words) continue;
            const uint32_t first = b.first_word ^ (1u << bit);
            read_run(first, WATCH_WORDS, &run);
            if (std::any_of(run.begin(), run.end(), [](uint16_t w) { return w != ERASED; }))
                watched.push_back(Watched{static_cast<uint32_t>(n), bit, first, run});
        }
    }
    return 0;
}

int check_lines_after_erase(uint32_t n) {
    std::vector<uint16_t> now;
    for (const Watched &w : watched) {
        if (w.block != n) continue;
        read_run(w.first, WATCH_WORDS, &now);
        for (uint32_t i = 0; i < WATCH_WORDS; ++i) {
            if (w.before[i] == ERASED || now[i] != ERASED) continue;
            progress_end();
            print_error("flashbox: tras borrar el bloque %u, la palabra %08X, fuera de el, lee FFFF: la linea de "
                        "direccion %s falla y el borrado fue a otro bloque; el resto de la flash no se ha tocado: "
                        "prueba flashbox diagnose\n",
                        n, cpu_address_of(w.first + i), line_name(w.bit).c_str());
            return 1;
        }
    }
    // Runs inside the block just erased changed as they should.
    const EraseBlock b = erase_block(script_geometry, n);
    watched.erase(std::remove_if(watched.begin(), watched.end(),
                                 [&](const Watched &w) { return w.first >= b.first_word && w.first < b.first_word + b.words; }),
                  watched.end());
    return 0;
}
