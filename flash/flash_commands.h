#pragma once
#include <cstdint>

// AMD-compatible flash commands over the boundary-scan word cycles.
void flash_reset();                // F0 at word 0x600000
void prepare_target();             // tap_reset, identify_target, load_bypass, flash_reset
void flash_erase_sector(int n);    // sector erase and its fixed waits
// The image's next word, false at its end (a lone last byte makes no word):
// the menu's image file reads them, this layer does not know it.
using NextImageWord = bool (*)(uint16_t *word);
void flash_program_sector(int n, NextImageWord next_word); // unlock-bypass programming
