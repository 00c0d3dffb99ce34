#include "host/memory_stream.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct MemoryStream {
    const unsigned char *bytes;
    size_t size;
    off64_t position;
};

ssize_t read_bytes(void *cookie, char *to, size_t count) {
    auto *m = static_cast<MemoryStream *>(cookie);
    if (m->position >= static_cast<off64_t>(m->size)) return 0;
    size_t left = m->size - static_cast<size_t>(m->position);
    if (count > left) count = left;
    std::memcpy(to, m->bytes + m->position, count);
    m->position += static_cast<off64_t>(count);
    return static_cast<ssize_t>(count);
}

// fmemopen refuses a seek past the end and keeps the old position, so that
// the next read would give bytes from there instead of the end of the file.
int seek_bytes(void *cookie, off64_t *offset, int whence) {
    auto *m = static_cast<MemoryStream *>(cookie);
    off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->position : static_cast<off64_t>(m->size);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
        errno = EINVAL;
        return -1;
    }
    off64_t target = base + *offset;
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    m->position = target;
    *offset = target;
    return 0;
}

int close_bytes(void *cookie) {
    std::free(cookie);
    return 0;
}

} // namespace

FILE *open_memory_stream(const unsigned char *bytes, size_t size) {
    auto *m = static_cast<MemoryStream *>(std::malloc(sizeof(MemoryStream)));
    if (m == nullptr) return nullptr;
    *m = MemoryStream{bytes, size, 0};
    cookie_io_functions_t functions{};
    functions.read = read_bytes;
    functions.seek = seek_bytes;
    functions.close = close_bytes;
    FILE *stream = fopencookie(m, "rb", functions);
    if (stream == nullptr) std::free(m);
    return stream;
}
