#pragma once
#include <cstdint>

// Programming in unlock-bypass mode: after the entry, each word costs two
// two-scan writes (A0 at 0x555, then the word at its address). The mode is
// remembered, so that every way out of a job can leave it.
void enter_unlock_bypass();

// Programs one word; on a cable that could outrun the flash, idle cycles
// keep the next command at least typical_us after this word's data strobe.
void program_word_in_bypass(uint32_t word_address, uint16_t data, uint32_t typical_us);

// The two-cycle exit back to read mode; nothing when not in bypass mode.
void leave_unlock_bypass();

bool in_unlock_bypass();
