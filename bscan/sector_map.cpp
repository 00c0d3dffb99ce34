#include "bscan/sector_map.h"

namespace {
constexpr SectorMap row(uint32_t n) { return SectorMap{n * 0x8000, n * 0x8000 + 0x7FFF, 0xBFC00000u + n * 0x10000}; }
} // namespace

const SectorMap SECTOR_MAP[SECTOR_COUNT] = {
    row(0), row(1), row(2),  row(3),  row(4),  row(5),  row(6),  row(7),
    row(8), row(9), row(10), row(11), row(12), row(13), row(14), row(15),
};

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
