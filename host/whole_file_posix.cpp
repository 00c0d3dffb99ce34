#include "host/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

long read_whole_file(const char *name, unsigned char *buffer, size_t capacity) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    int err = 0;
    if (fstat(fd, &st) != 0) err = errno;
    else if (S_ISDIR(st.st_mode)) err = EISDIR;
    else if (!S_ISREG(st.st_mode)) err = ENODEV;
    if (err != 0) {
        close(fd);
        errno = err;
        return -1;
    }
    long got = read_whole_descriptor(fd, buffer, capacity);
    int read_err = errno;
    close(fd);
    errno = read_err;
    return got;
}

long read_whole_descriptor(int fd, unsigned char *buffer, size_t capacity) {
    size_t got = 0;
    while (got < capacity) {
        ssize_t n = read(fd, buffer + got, capacity - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}
