#pragma once
// What a job must leave alone in a flash file seeded with former words
// (test_words::former_word). It checks with GoogleTest, which the support
// library (tests/support/) does not link: it is built into the suite.
#include <cstdint>

#include "tests/support/flash_file.h"

// Every word of a flash file of that many words outside [first, last]
// (every word when first > last) still holds its former word; stops at the
// first that does not, naming it.
void expect_untouched_outside(const flash_file::Bytes &now, uint32_t first, uint32_t last,
                              uint32_t words = flash_file::FLASH_WORDS);
