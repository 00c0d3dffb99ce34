#pragma once
// The simulated receiver's flash file as the tests build and read it: word
// w at byte 2w, high byte first.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace flash_file {

using Bytes = std::vector<uint8_t>;

// The receiver's own part: 1 MiB.
constexpr uint32_t FLASH_WORDS = 0x80000;

// The bytes of words first to first + count - 1, word w being word(w).
Bytes word_bytes(uint16_t (*word)(uint32_t), uint32_t first, uint32_t count);

// A whole flash file of that many words.
inline Bytes flash_bytes(uint16_t (*word)(uint32_t), uint32_t words = FLASH_WORDS) {
    return word_bytes(word, 0, words);
}

// Word w of a flash file's bytes; std::out_of_range past its end.
uint16_t word_at(const Bytes &flash, uint32_t w);

} // namespace flash_file
