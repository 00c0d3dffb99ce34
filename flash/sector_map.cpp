#include "flash/sector_map.h"

namespace {
constexpr SectorMap row(uint32_t n) {
    uint32_t first = n * FLASH_PART.sector_words;
    return SectorMap{first, first + FLASH_PART.sector_words - 1, FLASH_PART.cpu_base + 2 * first};
}
} // namespace

const SectorMap SECTOR_MAP[SECTOR_COUNT] = {
    row(0), row(1), row(2),  row(3),  row(4),  row(5),  row(6),  row(7),
    row(8), row(9), row(10), row(11), row(12), row(13), row(14), row(15),
};
static_assert(SECTOR_COUNT == 16, "one row above per sector");

int sector_of_cpu_address(uint32_t cpu_address) {
    for (int n = 0; n < SECTOR_COUNT; ++n)
        if (SECTOR_MAP[n].cpu_address == cpu_address) return n;
    return -1;
}

int sector_of_first_word(uint32_t word_address) {
    for (int n = 0; n < SECTOR_COUNT; ++n)
        if (SECTOR_MAP[n].first_word == word_address) return n;
    return -1;
}
