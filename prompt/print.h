#pragma once

// Formatted text to the console; it is on the console when the call returns,
// so a progress line ending in "\r" is overwritten in place by the next one.
void console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
