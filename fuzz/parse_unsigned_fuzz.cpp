// parse_unsigned over arbitrary text, checked against a slow reference that
// follows the rules one character at a time with unbounded arithmetic.
#include <cstdint>
#include <string>

#include "prompt/input.h"
#include "fuzz/fuzz_support.h"

namespace {

uint32_t reference(const std::string &t, int base) {
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r'))) ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    auto digit = [base](char c) {
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
        return v < base ? v : -1;
    };
    // The prefix is skipped only when a hex digit follows it: "0x1F" gives 31, while "0xg" stops
    // at the x and gives 0.
    if (base == 16 && i + 2 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X') && digit(t[i + 2]) >= 0)
        i += 2;
    bool big = false;
    uint64_t v = 0;
    for (; i < t.size() && digit(t[i]) >= 0; ++i) {
        // At most 0xFFFFFFFF * 16 + 15 is formed here, which fits 64 bits; after that the
        // remaining digits are passed over without being added.
        if (!big) v = v * base + digit(t[i]);
        if (v > 0xFFFFFFFFull) big = true;
    }
    uint32_t r = big ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    // The sign is applied after saturation and wraps modulo 2^32: "-1" gives 0xFFFFFFFF, while
    // "-99999999999" saturates first and gives 1.
    return neg ? 0u - r : r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    int base = (data[0] & 1) ? 16 : 10;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    // parse_unsigned stops at the terminator, so both sides must see the same text.
    text = text.substr(0, text.find('\0'));
    if (parse_unsigned(text.c_str(), base) != reference(text, base)) fuzz_fail("parse_unsigned differs from the rules");
    return 0;
}
