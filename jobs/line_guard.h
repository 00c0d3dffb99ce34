#pragma once
#include <cstdint>
#include <vector>

// The address lines of the blocks a job will erase, checked from the
// flash's contents before the first erase (as diagnose does), so that an
// image never lands in the wrong place: a line whose pairs of words read
// alike where the contents differ elsewhere stops the job. Where the
// contents cannot tell, every erase is followed by a look at words outside
// the block whose address differs in one higher line: one that held data
// and reads FFFF now says the erase went there.

// 0, or 1 after a message naming the line, diagnose and --force-lines.
// With force the check only prints what it found and the job goes on.
int check_lines_before_erase(const std::vector<int> &blocks, bool force);

// After block n's erase: 0, or 1 after a message naming the line (the rest
// of the flash left as it is). Nothing to check for a block not planned.
int check_lines_after_erase(uint32_t n);

// Reads the guard made, for the cost of a job (bench).
uint64_t line_guard_words_read();
