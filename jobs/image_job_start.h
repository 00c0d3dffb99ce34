#pragma once
#include <vector>

#include "flash/flash_query.h"
#include "jobs/job_blocks.h"
#include "image/script_image.h"

// The start that program and verify share: the image loaded and checked,
// the target reached and its flash asked (script_geometry), the image
// placed on that flash's blocks and the block choice taken from them, and
// the job record's image sums. Returns 0, or the exit status after a
// one-line message: 1 for the image file or the target, 2 for an address or
// a block choice the flash does not fit.
int start_image_job(const ImageSource &source, const BlockChoice &choice, LoadedImage *image, FlashInfo *info,
                    std::vector<int> *chosen);
