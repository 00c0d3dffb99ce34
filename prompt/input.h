#pragma once
#include <cstddef>
#include <cstdint>

// Line buffers lent to the commands.
constexpr size_t FILE_NAME_SIZE = 100;  // 99 characters and the NUL
constexpr size_t NUMBER_TEXT_SIZE = 84; // 83 characters and the NUL
extern char file_name[FILE_NAME_SIZE];
extern char number_text[NUMBER_TEXT_SIZE];

// Prefix codes of keys that give no character: 0xE0 for the cursor and edit
// keys, 0 for the function keys; the next read_key gives the key's PC scan code.
constexpr int KEY_PREFIX_EDIT = 0xE0;
constexpr int KEY_PREFIX_FUNCTION = 0x00;

// One key without echo and without Enter, 0 to 255. When the keyboard can no
// longer be read the program ends with its message and status 1.
int read_key();

// A yes/no answer: one key, a prefixed key taken whole with its second code.
// True for "s" or "S" only.
bool read_yes();

// Drops a second code still waiting from a prefixed key.
void forget_pending_key();

// Called just before a prompt whose answer erases or programs the flash is
// shown: nothing typed before it appeared may answer it (keys typed while a
// long command ran, "5 0 Enter" during a programming run, would otherwise
// erase the boot sector the moment the prompt came). Elsewhere keys typed
// ahead stay keys.
void forget_typed_ahead_key();  // before a yes/no question
void forget_typed_ahead_line(); // before a typed line

// One line of standard input without its line end (and without NUL bytes,
// which would cut it short), NUL-terminated. A line
// too long for the buffer is refused whole and the next line read instead; at
// the end of the input the program ends with its message and status 1.
void read_line(char *buffer, size_t size);
template <size_t N> void read_line(char (&buffer)[N]) { read_line(buffer, N); }

// The leading number of text in base 10 or 16 (optional blanks, sign and,
// in base 16, 0x); 0 without digits, 0xFFFFFFFF past 32 bits, '-' negates.
uint32_t parse_unsigned(const char *text, int base);

// Ends the console session because the keyboard or standard input is gone.
[[noreturn]] void console_lost();
