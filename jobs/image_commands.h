#pragma once
#include <cstdint>

// Menu keys "3", "4" and "7".
void program_image();
void read_image();
void quick_verify();

// Compares the first and last four words of flash sector n with the image's
// copy of them (row n - first_sector of the file); 1 on a mismatch, 0 when
// all eight agree. Leaves the file at the image's next sector.
int spot_check_sector(int n);

// Appends count flash words from start_word upward to image_file, high byte
// first, with a progress line per word and "Fin de lectura" at the end. False
// at the first write that failed (nothing more is read, no closing line).
bool read_words_to_file(uint32_t start_word, uint32_t count);
