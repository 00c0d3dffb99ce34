#pragma once
#include <cstdint>

// Prints message and "\nPulsa una tecla para finalizar\n", waits for a key
// and ends the program with status 1, leaving cable and target as they are.
[[noreturn]] void fatal_stop(const char *message);

// Prints format with the whole minutes and the remaining seconds since start
// (calendar seconds), both as doubles.
void elapsed_report(int64_t start, const char *format);
