#include "image/line_guard.h"

#include <algorithm>

#include "bscan/cfi_geometry.h"
#include "bscan/pipelined_read.h"
#include "image/address_pairs.h"
#include "image/flash_trouble.h"
#include "image/progress_line.h"
#include "image/script_target.h"
#include "prompt/script_print.h"

namespace {

// At most this many places over the blocks (two in a job of one or two
// blocks): each gives every line at least two pairs of words, so four pairs
// through a sound line on random contents read alike with chance 2^-64.
// Cost: 19 lines x 2 runs x 17 scans per place on a 1 MiB flash.
constexpr size_t PLACES_AT_MOST = 4;
constexpr uint16_t ERASED = 0xFFFF;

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

void read_run(uint32_t first, std::vector<uint16_t> *out) {
    out->resize(PAIR_RUN_WORDS);
    read_words_pipelined(first, PAIR_RUN_WORDS, out->data());
    words_read += PAIR_RUN_WORDS;
}

std::string line_name(int bit) { return "A" + std::to_string(bit + 1); }

} // namespace

uint64_t line_guard_words_read() { return words_read; }

int check_lines_before_erase(const std::vector<int> &blocks, bool force) {
    watched.clear();
    const CfiGeometry &g = script_geometry;
    const uint32_t flash_words = g.size_bytes / 2;
    const int bits = address_bits_of(flash_words);
    std::vector<uint32_t> places;
    const size_t step = std::max<size_t>(1, blocks.size() / PLACES_AT_MOST);
    for (size_t i = 0; i < blocks.size(); i += step) {
        const EraseBlock b = erase_block(g, static_cast<uint32_t>(blocks[i]));
        places.push_back(b.first_word + b.words / 4 + PAIR_RUN_WORDS);
        if (blocks.size() <= PLACES_AT_MOST / 2) places.push_back(b.first_word + 3 * (b.words / 4));
    }
    std::vector<uint16_t> seen;
    std::vector<AddressPairs> lines;
    for (int bit = 0; bit < bits; ++bit) lines.push_back(judge_address_pairs(flash_words, bit, places, &seen));
    untell_repeating_top(&lines);
    for (int bit = 0; bit < bits; ++bit) {
        const AddressPairs &p = lines[static_cast<size_t>(bit)];
        if (p.state != LineState::alike && p.state != LineState::low && p.state != LineState::joined) continue;
        progress_end();
        print_error("flashbox: la linea de direccion %s no distingue las palabras de los bloques a tocar (leen igual "
                    "donde el contenido difiere); nada se ha borrado: prueba flashbox diagnose, o --force-lines si la "
                    "flash guarda de verdad lo mismo en las dos mitades\n",
                    line_name(bit).c_str());
        if (!force) return 1;
    }
    words_read += seen.size();
    // The lines above each block: its words' partners lie in other blocks.
    std::vector<uint16_t> run;
    for (int n : blocks) {
        const EraseBlock b = erase_block(g, static_cast<uint32_t>(n));
        for (int bit = 0; bit < bits; ++bit) {
            if ((1u << bit) < b.words) continue;
            const uint32_t first = (b.first_word ^ (1u << bit)) & ~(PAIR_RUN_WORDS - 1);
            read_run(first, &run);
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
        read_run(w.first, &now);
        for (uint32_t i = 0; i < PAIR_RUN_WORDS; ++i) {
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
