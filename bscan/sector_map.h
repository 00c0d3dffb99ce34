#pragma once
#include <cstdint>

// The flash's 16 sectors of 0x8000 words.
struct SectorMap {
    uint32_t first_word;
    uint32_t last_word;
    uint32_t cpu_address;
};

constexpr int SECTOR_COUNT = 16;
extern const SectorMap SECTOR_MAP[SECTOR_COUNT];

// The row whose CPU address, or first word, equals the value; -1 for none.
int sector_of_cpu_address(uint32_t cpu_address);
int sector_of_first_word(uint32_t word_address);
