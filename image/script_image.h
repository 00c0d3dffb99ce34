#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "flash/cfi_geometry.h"

// An image for the commands for scripts, whole in memory: the flash word
// address of its first word and its words.
struct LoadedImage {
    uint32_t start_word = 0;
    std::vector<uint16_t> words;
};

// Where the image goes: with raw the file is words only and cpu_address (a
// word's CPU address, already checked) says where; otherwise the header
// says, and a given cpu_address must agree with it.
struct ImageSource {
    std::string file;
    bool raw = false;
    bool has_address = false;
    uint32_t cpu_address = 0;
};

// Reads and checks the image: it must be readable, not empty, hold every
// word its header promises and lie where a flash can be (16 MiB from the
// flash's CPU address on). On a refusal returns false with a one-line
// message.
bool load_script_image(const ImageSource &source, LoadedImage *image, std::string *error);

// Once the flash has answered: the image must lie inside the flash (it may
// start and end at any word). Returns 0, or the exit status with a
// one-line message: 2 for a CPUADDR given with --address, 1 for the file.
int image_fits_flash(const ImageSource &source, const LoadedImage &image, const FlashRecord &geometry,
                     std::string *error);

// An SVF job starts its image at a block's first word (the words before it
// in the block are not kept there): 0, or the status and message as above.
int image_starts_a_block(const ImageSource &source, const LoadedImage &image, const FlashRecord &geometry,
                         std::string *error);

// The word the flash must hold at word_address after programming: the
// image's word, or the erased value 0xFFFF where the image has none.
inline uint16_t planned_word(const LoadedImage &image, uint32_t word_address) {
    uint32_t i = word_address - image.start_word;
    return word_address >= image.start_word && i < image.words.size() ? image.words[i] : 0xFFFF;
}
