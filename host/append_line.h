#pragma once
#include <string>

// Appends text (a whole line) to the named file, made with mode 0666 less
// the umask when it does not exist, in one write() on a descriptor opened
// with O_APPEND: lines of programs that append at the same time land one
// after another, never inside each other. False with errno set when the
// file cannot be opened or the line was not written whole.
bool append_line(const std::string &name, const std::string &text);
