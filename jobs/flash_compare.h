#pragma once
#include <cstdint>
#include <vector>

#include "image/script_image.h"
#include "jobs/script_target.h"

// Reads count words from first_word with pipelined scans and appends every
// word that differs from its planned value (the image's word, 0xFFFF where
// the image has none) to *differences. Progress goes on from *done. False
// when an ending signal stopped it between two runs of reads.
bool compare_with_flash(const LoadedImage &image, uint32_t first_word, uint32_t count,
                        std::vector<WordDifference> *differences, uint64_t *done);
