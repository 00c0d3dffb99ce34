#pragma once
#include <cstdint>

#include "flash/flash_part.h"

// The flash part's sectors, one row each.
struct SectorMap {
    uint32_t first_word;
    uint32_t last_word;
    uint32_t cpu_address;
};

constexpr int SECTOR_COUNT = FLASH_PART.sectors;
extern const SectorMap SECTOR_MAP[SECTOR_COUNT];

// The row whose CPU address, or first word, equals the value; -1 for none.
int sector_of_cpu_address(uint32_t cpu_address);
int sector_of_first_word(uint32_t word_address);
