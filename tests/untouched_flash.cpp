/*
 * Compares a flash file word by word with its seeded pattern, skipping the words from first to
 * last inclusive.
 */
#include "tests/untouched_flash.h"

#include <gtest/gtest.h>

#include "tests/test_words.h"

void expect_untouched_outside(const flash_file::Bytes &now, uint32_t first, uint32_t last, uint32_t words) {
    for (uint32_t w = 0; w < words; ++w) {
        if (w >= first && w <= last) continue;
        ASSERT_EQ(flash_file::word_at(now, w), test_words::former_word(w)) << "word " << std::hex << w;
    }
}
