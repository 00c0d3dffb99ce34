/*
 * Turns an image's word range into the first and last sector it touches, and counts for one sector
 * the words that differ from erased flash.
 */
#include "image/program_plan.h"

#include "bscan/sector_map.h"

namespace {
int sector_of_word(uint32_t word_address) {
    for (int n = 0; n < SECTOR_COUNT; ++n)
        if (word_address >= SECTOR_MAP[n].first_word && word_address <= SECTOR_MAP[n].last_word) return n;
    return SECTOR_COUNT - 1;
}
} // namespace

ProgramPlan plan_program(const LoadedImage &image) {
    // Inclusive, so the image must hold at least one word.
    uint32_t last = image.start_word + static_cast<uint32_t>(image.words.size()) - 1;
    return ProgramPlan{sector_of_word(image.start_word), sector_of_word(last)};
}

uint32_t planned_writes(const LoadedImage &image, int n) {
    uint32_t count = 0;
    for (uint32_t w = SECTOR_MAP[n].first_word; w <= SECTOR_MAP[n].last_word; ++w)
        if (word_needs_programming(planned_word(image, w))) ++count;
    return count;
}
