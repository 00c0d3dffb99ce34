#pragma once
// A scan's bits as the cables take them, one byte a bit, the first bit
// shifted in first.
#include <cstdint>
#include <vector>

// The length low bits of value (bits past the 64th are 0).
std::vector<uint8_t> bits_of(uint64_t value, int length);

// The value of the first 64 bits.
uint64_t value_of(const std::vector<uint8_t> &bits);
