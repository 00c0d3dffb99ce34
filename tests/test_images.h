#pragma once
// The image files of every suite, built one way: the 12-byte header ("QUEN",
// the CPU address and the byte length, each most significant byte first),
// then the words, high byte first.
#include <cstdint>
#include <vector>

#include "tests/test_words.h"

namespace test_images {

using Bytes = std::vector<uint8_t>;

// The header alone; another magic (four characters) for a file that is no
// image.
inline Bytes image_header(uint32_t cpu_address, uint32_t byte_length, const char *magic = "QUEN") {
    Bytes b(magic, magic + 4);
    for (uint32_t v : {cpu_address, byte_length})
        for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
    return b;
}

// Words high byte first, as in an image's data and the simulated flash file.
inline void append_words(Bytes *b, const std::vector<uint16_t> &words) {
    b->reserve(b->size() + 2 * words.size());
    for (uint16_t w : words) {
        b->push_back(uint8_t(w >> 8));
        b->push_back(uint8_t(w));
    }
}

// A whole image file; without magic its header begins "NADA".
inline Bytes image_bytes(uint32_t cpu_address, uint32_t byte_length, const std::vector<uint16_t> &words,
                         bool magic = true) {
    Bytes b = image_header(cpu_address, byte_length, magic ? "QUEN" : "NADA");
    append_words(&b, words);
    return b;
}

// The first count words of every test image (test_words::image_word).
inline std::vector<uint16_t> image_words(uint32_t count) {
    std::vector<uint16_t> words(count);
    for (uint32_t i = 0; i < count; ++i) words[i] = test_words::image_word(i);
    return words;
}

} // namespace test_images
