#pragma once
// The words whole-session tests put in the flash and in their images.
#include <cstdint>

namespace test_words {

// Word i of every test image, and what the flash held before the test: the
// two never agree, and both have words with the top bit set.
inline uint16_t image_word(uint32_t i) { return uint16_t(i * 0x9E37u + 0x8001u); }
inline uint16_t former_word(uint32_t w) { return uint16_t((w * 0x3B1Du) ^ 0x5AC3u ^ (w >> 7)); }

} // namespace test_words
