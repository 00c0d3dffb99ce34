#pragma once
#include <cstddef>

// What the operating system gives the console layer: keyboard bytes read
// without echo (the controlling terminal, even when standard input is
// redirected), the bytes of standard input for typed lines, and the output.
// When standard input is that terminal, keys and lines are taken from one
// queue in the order they were typed: a line ends at its Enter, and what was
// typed after it waits for the next key or line.
// The terminal backend is installed by default; tests install a scripted one.
constexpr int KEY_BYTE_TIMEOUT = -2; // nothing arrived within the timeout
constexpr int KEY_BYTE_END = -1;     // the keyboard can no longer be read

struct ConsoleBackend {
    // Next keyboard byte (0..255). timeout_ms < 0 waits for ever.
    int (*key_byte)(void *ctx, int timeout_ms);
    // Next byte of standard input (0..255), or -1 at its end.
    int (*line_byte)(void *ctx);
    // Writes output; it is on the console when the call returns. Output that
    // cannot be written ends the program with status 1.
    void (*write)(void *ctx, const char *text, size_t length);
    void *ctx;
    // Drops what was typed at a terminal and not yet taken: the keyboard's
    // bytes (line false), or those of typed lines when they come from a
    // terminal (line true); a file's or a pipe's lines are never dropped.
    // nullptr: nothing is typed ahead.
    void (*drop_typed_ahead)(void *ctx, bool line) = nullptr;
};

extern ConsoleBackend console;

// The real terminal: /dev/tty for keys, standard input for lines, standard
// output for text.
void install_terminal_console();
