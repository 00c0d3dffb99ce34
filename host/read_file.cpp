/*
 * Collects a regular file into a vector in chunks, carrying the first error in result, which both
 * skips or stops the reading and becomes the return value.
 */
#include "host/read_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int read_whole_file(const char *path, size_t max_bytes, std::vector<uint8_t> *bytes) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int result = 0;
    if (fstat(fd, &st) != 0) result = errno;
    else if (S_ISDIR(st.st_mode)) result = EISDIR;
    else if (!S_ISREG(st.st_mode)) result = EINVAL;
    bytes->clear();
    // The limit is tested before a chunk is appended, so *bytes never exceeds max_bytes; after
    // EFBIG or a read error it keeps the earlier chunks.
    while (result == 0) {
        uint8_t buf[65536];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result = errno;
        else if (n == 0) break;
        else if (bytes->size() + static_cast<size_t>(n) > max_bytes) result = EFBIG;
        else bytes->insert(bytes->end(), buf, buf + n);
    }
    close(fd);
    return result;
}
