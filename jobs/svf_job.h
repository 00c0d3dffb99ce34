#pragma once
#include <string>

#include "jobs/job_blocks.h"
#include "image/script_image.h"

// `svf program`: the whole programming job of an image written as an SVF
// file for a JTAG player, with no cable: identification check, erase of each
// sector the image touches with a wait of the flash's maximum erase time,
// unlock-bypass programming of every word that is not 0xFFFF with a wait of
// the maximum word program time after each, and, with full verification,
// pipelined reads whose TDO and MASK make the player check every word of
// each sector (the image's words, 0xFFFF elsewhere). Results (the file, its
// size, its TCK cycles and waits) on standard output, errors on standard
// error; 0 done, 1 the image or the file could not be.
struct SvfJob {
    ImageSource image;
    std::string out;
    bool verify_full = true;
    // Plan for the flash the open cable reaches, as its CFI query describes
    // it; otherwise for the menu's part, with no cable at all.
    bool from_target = false;
    // With a clock: every wait a count of TCK cycles at tck_hz (a slower
    // player waits longer), no time in seconds. 0: time and one TCK per us.
    uint32_t tck_hz = 0;
    bool force_lines = false; // with a cable: on past address lines that read alike
    BlockChoice blocks;       // --blocks or --keep: those of the image's blocks alone, or all but those
};

int run_svf_job(const SvfJob &job);
