#pragma once

// The keyboard's terminal (/dev/tty) and the mode a key read needs:
// non-canonical, no echo, one byte at a time, signals kept (Ctrl-C still
// interrupts). The settings found are saved when a key read begins and put
// back before it ends; a signal that ends or stops the program puts them
// back too, and SIGCONT puts the key mode back on when a read was waiting.

// /dev/tty, opened once; -1 when the program has no console.
int terminal_fd();

// Saves the terminal's settings and switches to key mode. False when the
// terminal's settings cannot be read (then nothing was changed).
bool begin_key_mode();

// Puts the saved settings back and ends the key read.
void end_key_mode();

// For signal handlers (async-signal-safe): while a key read is in progress,
// put the saved settings back, or the key mode again.
void terminal_restore_for_signal();
void terminal_reapply_for_signal();
