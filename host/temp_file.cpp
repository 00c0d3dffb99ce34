/*
 * Provides the three steps of replacing a file whole: create a temporary one beside it, write it,
 * then flush, close and rename it. Failures are reported through errno.
 */
#include "host/temp_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int create_temp_beside(const char *final_name, char *temp_name, size_t size) {
    int n = std::snprintf(temp_name, size, "%s.XXXXXX", final_name);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = mkstemp(temp_name);
    if (fd < 0) return -1;
    // mkstemp makes it 0600; a read image is an ordinary file of the user's.
    mode_t mask = umask(0);
    // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // mode 0644 below.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

bool write_all(int fd, const void *data, size_t length) {
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool finish_temp(int fd, const char *temp_name, const char *final_name) {
    // EINVAL means the descriptor does not support syncing, which is no failure here.
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    // Renamed only after a good flush and close, so a failure leaves the old final file untouched.
    if (ok && rename(temp_name, final_name) != 0) {
        ok = false;
        saved = errno;
    }
    errno = saved;
    return ok;
}
