#pragma once
#include <cstddef>

// The line an ending signal's end writes, the same on every system. Both are
// async-signal-safe: no library call, no allocation, so that a handler (or
// the console's event thread) may use them.

// Room a line needs beyond its note.
constexpr size_t SIGNAL_END_LINE_HEAD = 64;

// Writes "flashbox: interrumpido por la senal N", note and a line end into
// line, which holds SIGNAL_END_LINE_HEAD bytes more than the note; the
// line's length.
size_t signal_end_line(char *line, int sig, const char *note);

// Copies note (not empty) into slot, at most size - 1 bytes and a '\0'.
void copy_signal_end_note(char *slot, size_t size, const char *note);
