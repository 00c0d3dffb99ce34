/*
 * Builds hexadecimal text from fields stored one bit per byte.
 */
#include "cable/field_hex.h"

std::string field_to_hex(const uint8_t *bits, int length, int digits, bool upper_case) {
    const char *symbols = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string hex(static_cast<size_t>(digits), '0');
    for (int d = 0; d < digits; ++d) {
        int v = 0;
        for (int b = 3; b >= 0; --b) {
            int k = d * 4 + b;
            // Positions past length count as 0: bits {1,0,1,1,1} with digits 2 give "1d".
            v = v * 2 + (k < length && bits[k] ? 1 : 0);
        }
        hex[static_cast<size_t>(digits - 1 - d)] = symbols[v];
    }
    return hex;
}
