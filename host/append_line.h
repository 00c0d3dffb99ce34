#pragma once
#include <string>

// Appends text (a whole line) to the named file, made with mode 0666 less
// the umask when it does not exist, in one write() on a descriptor opened
// with O_APPEND: lines of programs that append at the same time land one
// after another, never inside each other. False with errno set when the
// file cannot be opened or the line was not written whole.
bool append_line(const std::string &name, const std::string &text);

// The two halves of append_line, for a file that must be proven writable
// long before its line is known: the descriptor (-1 with errno set), then
// the line written on it and the descriptor closed (false with errno set).
int open_for_appending(const std::string &name);
bool append_line_and_close(int fd, const std::string &text);
