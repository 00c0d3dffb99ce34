#pragma once
#include <cstdint>
#include <string>

// A scanned field as JTAG tools write it: hexadecimal, most significant
// digit first, the first bit shifted in the least significant bit (bits[k]
// is the k-th bit to travel). digits may exceed what length needs; the
// extra digits are 0.
std::string field_to_hex(const uint8_t *bits, int length, int digits, bool upper_case = false);
