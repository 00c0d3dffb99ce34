#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "jobs/job_checksum.h"
#include "image/script_image.h"

// The erase blocks as the jobs for scripts number them, 0 up in address
// order: every job takes block numbers and their words from here.
int job_block_count();
uint32_t job_block_first_word(int n);
uint32_t job_block_last_word(int n);

// --blocks LIST (--sectors is the same: only those blocks of the image, or
// of the flash) or --keep LIST (every block but those); all: every block the
// image touches (the whole flash for erase and read).
enum class BlockChoiceMode { all, only, keep };
struct BlockChoice {
    BlockChoiceMode mode = BlockChoiceMode::all;
    std::vector<int> blocks; // as listed, each a number of 0 or more
};

// "3,4,10" or "1,4-6": decimal block numbers and runs FIRST-LAST (FIRST no
// greater than LAST) separated by commas; false for anything else (an empty
// item, a sign, a blank, a number too long).
bool parse_block_list(const std::string &text, std::vector<int> *blocks);

// Blocks as the lists take them, runs joined: "1,4-6"; "" for none.
std::string block_list_argument(const std::vector<int> &blocks);

// The blocks of the whole flash a choice names, in address order, each once
// (erase, read). Refused with a one-line message: a listed block the flash
// does not have, and a --keep that leaves none.
bool choose_flash_blocks(const BlockChoice &choice, std::vector<int> *chosen, std::string *error);

// The blocks of the image the job works on, in address order. Refused with
// a one-line message: a listed block the flash does not have, a --sectors
// block the image does not reach, and a choice that leaves no block.
bool choose_blocks(const BlockChoice &choice, const LoadedImage &image, std::vector<int> *chosen,
                   std::string *error);

// "3, 4, 5", or "ninguno".
std::string block_list_text(const std::vector<int> &blocks);

// The sums of the image's words inside the chosen blocks, in address order:
// with every block, those of the image's data.
JobChecksum checksum_of_chosen(const LoadedImage &image, const std::vector<int> &chosen);

// The image's words inside block n: the first and the count (0 for none).
void image_words_in_block(const LoadedImage &image, int n, uint32_t *first_word, uint32_t *count);
