#pragma once
#include <cstdint>

#include "flash/block_commands.h"

// The CPU address of a flash word.
uint32_t cpu_address_of(uint32_t word_address);

// A block erase or a programming that did not end well, reported in one
// line on standard error naming the block and the address; returns the
// exit status: 1 for an operation that never ended or the AMD time limit
// (DQ5) of an erase, 3 for what the flash says it could not do (a status
// register error, a locked block, a buffer load aborted twice).
int report_erase_trouble(const FlashOutcome &outcome, uint32_t block, uint32_t bound_ms);
int report_program_trouble(const FlashOutcome &outcome, uint32_t block);
