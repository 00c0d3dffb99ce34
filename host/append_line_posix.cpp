#include "host/append_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int open_for_appending(const std::string &name) {
    // O_NONBLOCK: a FIFO without a reader is refused instead of waited on.
    return open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
}

bool append_line_and_close(int fd, const std::string &text) {
    ssize_t n;
    do n = write(fd, text.data(), text.size());
    while (n < 0 && errno == EINTR);
    int err = errno;
    bool ok = n == static_cast<ssize_t>(text.size());
    if (n >= 0 && !ok) err = ENOSPC; // a part of the line: the disk filled up
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    errno = err;
    return ok;
}
