#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// What the simulated flash's file does alike on every system: the file holds
// the words high byte first, and says the same things when it fails.

void sim_flash_words_from_bytes(uint16_t *words, const uint8_t *bytes, size_t size);
void sim_flash_bytes_from_words(uint8_t *bytes, const uint16_t *words, size_t size);

// The refusal of a flash file of another size than the flash's.
std::string sim_flash_size_refusal(const std::string &path, uint64_t actual, size_t size);

// The line for a write-back that failed, said piece by piece through say
// (fixed texts, no allocation: the signal path says it too).
void sim_flash_say_not_saved(void (*say)(const char *), const char *target, const char *cause);
