#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "jobs/job_blocks.h"
#include "image/script_image.h"

// The commands for scripts. Each runs one job against the cable that is
// open, prints its results on standard output and its progress and errors
// on standard error, and returns the exit status: 0 done, 1 error (target,
// flash, file, a status poll that never ends), 3 the flash does not hold
// what was asked, 128 + N after an ending signal.

struct InfoJob {
    bool checksum = false; // --checksum: the sums of the whole flash too
};
int run_info_job(const InfoJob &job);

// From a block's CPU address; byte_length 0: to the flash's end. Checked
// against the flash once it has answered (status 2 past its end).
struct ReadJob {
    std::string file;
    uint32_t cpu_address = 0;
    uint32_t byte_length = 0;
    std::string length_text; // the length as the user gave it; empty: none given
    BlockChoice blocks;      // --blocks or --keep: blocks that follow each other, in place of address and length
    bool raw = false;
    bool quiet = false;
};
int run_read_job(const ReadJob &job);

enum class VerifyMode { full, spot, none };

struct ProgramJob {
    ImageSource image;
    VerifyMode verify = VerifyMode::full;
    bool skip_unchanged = false;
    std::string backup; // empty: no backup
    BlockChoice blocks;
    bool force_lines = false; // --force-lines: on past address lines that read alike
    bool dry_run = false;     // --dry-run: say what would be erased, programmed and kept; write nothing
    bool quiet = false;
};
int run_program_job(const ProgramJob &job);

struct VerifyJob {
    ImageSource image;
    BlockChoice blocks;
    bool quiet = false;
};
int run_verify_job(const VerifyJob &job);

// Blocks by number (0..N-1 in address order), all of them, or the blocks
// from a block's CPU address over a length that ends on a block's end;
// checked against the flash's CFI geometry once it has answered (status 2
// for blocks the flash does not have).
struct EraseJob {
    std::vector<uint32_t> blocks;
    BlockChoice choice; // --blocks or --keep LIST (a list given as the argument is --blocks)
    bool all = false;
    bool has_range = false;
    uint32_t cpu_address = 0;
    uint32_t byte_length = 0;
    std::string length_text; // the length as the user gave it
    bool force_lines = false;
    bool dry_run = false; // --dry-run: name the blocks, erase none
    bool quiet = false;
};
int run_erase_job(const EraseJob &job);

// Which cable and flash-bus lines work, from what the chip and the flash
// answer; nothing is written to the flash but the commands that read it.
// 0 when no line fails, 1 otherwise.
int run_diagnose_job();
