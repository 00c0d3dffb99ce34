/*
 * Works least significant bit first: value 6 at length 4 is 0, 1, 1, 0.
 */
#include "tests/support/scan_bits.h"

#include <cstddef>

std::vector<uint8_t> bits_of(uint64_t value, int length) {
    std::vector<uint8_t> bits(static_cast<size_t>(length));
    // Shifting a 64-bit value by 64 or more is undefined, hence the test.
    for (int k = 0; k < length; ++k) bits[static_cast<size_t>(k)] = k < 64 ? (value >> k) & 1 : 0;
    return bits;
}

uint64_t value_of(const std::vector<uint8_t> &bits) {
    uint64_t v = 0;
    for (size_t k = 0; k < bits.size() && k < 64; ++k) v |= uint64_t(bits[k]) << k;
    return v;
}
