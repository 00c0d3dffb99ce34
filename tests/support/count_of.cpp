/*
 * Searches again one character past each match, so "aaa" holds "aa" twice.
 */
#include "tests/support/count_of.h"

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}
