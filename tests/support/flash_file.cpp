/*
 * Converts between 16-bit words and big-endian bytes, whatever the host's byte order.
 */
#include "tests/support/flash_file.h"

namespace flash_file {

Bytes word_bytes(uint16_t (*word)(uint32_t), uint32_t first, uint32_t count) {
    // Widened before doubling, since 2 * count could wrap in 32 bits.
    Bytes b(2 * size_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t v = word(first + i);
        b[2 * size_t(i)] = uint8_t(v >> 8);
        b[2 * size_t(i) + 1] = uint8_t(v);
    }
    return b;
}

uint16_t word_at(const Bytes &flash, uint32_t w) {
    return uint16_t(flash.at(2 * size_t(w)) << 8 | flash.at(2 * size_t(w) + 1));
}

} // namespace flash_file
