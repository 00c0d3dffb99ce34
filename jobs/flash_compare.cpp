#include "jobs/flash_compare.h"

#include <algorithm>

#include "flash/cfi_geometry.h"
#include "flash/pipelined_read.h"
#include "jobs/progress_line.h"

namespace {
constexpr uint32_t CHUNK_WORDS = 1024;
} // namespace

bool compare_with_flash(const LoadedImage &image, uint32_t first_word, uint32_t count,
                        std::vector<WordDifference> *differences, uint64_t *done) {
    uint16_t chunk[CHUNK_WORDS], expected[CHUNK_WORDS];
    for (uint32_t at = 0; at < count;) {
        if (stop_requested()) return false;
        uint32_t n = std::min(CHUNK_WORDS, count - at);
        uint32_t w = first_word + at;
        for (uint32_t i = 0; i < n; ++i) expected[i] = planned_word(image, w + i);
        // A cable that checks by itself reads back only a run that differs.
        read_words_expecting(w, n, expected, chunk);
        for (uint32_t i = 0; i < n; ++i)
            if (chunk[i] != expected[i]) differences->push_back(WordDifference{w + i, expected[i], chunk[i]});
        at += n;
        *done += n;
        progress_update(static_cast<int>(block_of_word(script_geometry, w)), *done);
    }
    return true;
}
