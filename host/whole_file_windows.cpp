#include "host/whole_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

long read_whole_file(const char *name, unsigned char *buffer, size_t capacity) {
    int fd = _open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return -1;
    struct _stat64 st{};
    int err = 0;
    if (_fstat64(fd, &st) != 0) err = errno;
    else if ((st.st_mode & _S_IFMT) == _S_IFDIR) err = EISDIR;
    else if ((st.st_mode & _S_IFMT) != _S_IFREG) err = ENODEV;
    if (err != 0) {
        _close(fd);
        errno = err;
        return -1;
    }
    long got = read_whole_descriptor(fd, buffer, capacity);
    int read_err = errno;
    _close(fd);
    errno = read_err;
    return got;
}

long read_whole_descriptor(int fd, unsigned char *buffer, size_t capacity) {
    size_t got = 0;
    while (got < capacity) {
        size_t want = capacity - got;
        if (want > 1u << 30) want = 1u << 30;
        int n = _read(fd, buffer + got, static_cast<unsigned>(want));
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}
