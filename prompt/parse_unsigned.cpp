/*
 * Skips blanks, takes a sign and a hex prefix, then adds up digits until a character outside the
 * base.
 */
#include "prompt/input.h"

namespace {

int digit_value(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

uint32_t parse_unsigned(const char *text, int base) {
    const char *p = text;
    while (is_blank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The prefix needs a hex digit behind it: "0xg" reads as 0, stopping at the x.
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2], 16) >= 0) p += 2;
    uint64_t value = 0;
    bool overflow = false;
    for (int d; (d = digit_value(*p, base)) >= 0; ++p) {
        // The clamp below keeps this step within 64 bits.
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull; // keep consuming digits without growing
        }
    }
    uint32_t result = overflow ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
    // Negation wraps modulo 2^32: "-1" gives 0xFFFFFFFF, an overflowed negative gives 1.
    return negative ? 0u - result : result;
}
