#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "flash/cfi_geometry.h"
#include "host/private_file.h"

// The words a partly covered block keeps, saved before its erase: between
// the erase and their programming back they are only in memory, and a job
// ended there (a lost cable, a signal, a flash that fails) would lose them.
// The file is an image of the whole block as `read` writes it (header with
// the block's CPU address and byte length, then its words), so
// `flashbox program FILE` puts the block back. It goes beside the image,
// or in $TMPDIR when the image is "-" or its folder takes no new file; it
// is on the disk before the block is touched, every stop message names it
// (job_progress_account), and it is removed once the block verifies.
struct KeptWords {
    PrivateFile file;
    int block = -1;
};

// Writes and syncs the file for block n holding words (all of its words as
// read before the erase). False after a one-line message: the job stops
// before the erase, with status 1.
bool save_kept_words(const std::string &image_file, uint32_t n, const EraseBlock &block,
                     const std::vector<uint16_t> &words, KeptWords *kept);

// The block holds its words again: the file goes.
void drop_kept_words(KeptWords *kept);
