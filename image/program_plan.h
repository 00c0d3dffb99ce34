#pragma once
#include <cstdint>

#include "image/script_image.h"

// Which sectors a programming job touches and which words it writes: every
// sector that holds a word of the image, in order; in each, every word whose
// planned value is not 0xFFFF (an erased word already reads 0xFFFF, and
// programming can only clear bits). The rest of each sector stays erased.
struct ProgramPlan {
    int first_sector;
    int last_sector; // inclusive
};

ProgramPlan plan_program(const LoadedImage &image);

// Words of sector n that the plan writes (not 0xFFFF).
uint32_t planned_writes(const LoadedImage &image, int n);

// True when the word must be written after an erase.
inline bool word_needs_programming(uint16_t planned) { return planned != 0xFFFF; }
