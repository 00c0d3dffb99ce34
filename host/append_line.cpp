#include "host/append_line.h"

bool append_line(const std::string &name, const std::string &text) {
    int fd = open_for_appending(name);
    if (fd < 0) return false;
    return append_line_and_close(fd, text);
}
