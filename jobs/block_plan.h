#pragma once
#include <cstdint>
#include <vector>

#include "flash/cfi_geometry.h"
#include "image/script_image.h"

// Which blocks a programming job touches: every block that holds a word of
// the image, in address order, and no other.
struct BlockPlan {
    uint32_t first_block;
    uint32_t last_block; // inclusive
};

BlockPlan plan_blocks(const LoadedImage &image, const FlashRecord &geometry);

// True when the image leaves words of the block uncovered: those are read
// first and programmed back, so that only what the image says changes.
bool block_partly_covered(const LoadedImage &image, const EraseBlock &block);

// The words block must hold after the job: the image's words over what it
// held before (before: its former words, read only for a partly covered
// block; empty otherwise).
std::vector<uint16_t> block_words(const LoadedImage &image, const EraseBlock &block,
                                  const std::vector<uint16_t> &before);

// True when the word must be written after an erase (an erased word reads
// 0xFFFF, and programming can only clear bits).
inline bool word_to_write(uint16_t planned) { return planned != 0xFFFF; }
