#include "host/memory_stream.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// The stream that reads; each open gets a new number as its cookie.
struct MemoryStream {
    const unsigned char *bytes;
    size_t size;
    off64_t position;
    uintptr_t number;
};

MemoryStream current{nullptr, 0, 0, 0};

MemoryStream *stream_of(void *cookie) {
    return reinterpret_cast<uintptr_t>(cookie) == current.number && current.bytes != nullptr ? &current : nullptr;
}

ssize_t read_bytes(void *cookie, char *to, size_t count) {
    MemoryStream *m = stream_of(cookie);
    if (m == nullptr || m->position >= static_cast<off64_t>(m->size)) return 0;
    size_t left = m->size - static_cast<size_t>(m->position);
    if (count > left) count = left;
    std::memcpy(to, m->bytes + m->position, count);
    m->position += static_cast<off64_t>(count);
    return static_cast<ssize_t>(count);
}

// fmemopen refuses a seek past the end and keeps the old position, so that
// the next read would give bytes from there instead of the end of the file.
int seek_bytes(void *cookie, off64_t *offset, int whence) {
    MemoryStream *m = stream_of(cookie);
    if (m == nullptr) {
        errno = EBADF;
        return -1;
    }
    off64_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = m->position; break;
    case SEEK_END: base = static_cast<off64_t>(m->size); break;
    default: errno = EINVAL; return -1;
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
    if (MemoryStream *m = stream_of(cookie)) m->bytes = nullptr;
    return 0;
}

} // namespace

FILE *open_memory_stream(const unsigned char *bytes, size_t size) {
    static const unsigned char no_bytes[1] = {0};
    current = MemoryStream{bytes != nullptr ? bytes : no_bytes, size, 0, current.number + 1};
    cookie_io_functions_t functions{};
    functions.read = read_bytes;
    functions.seek = seek_bytes;
    functions.close = close_bytes;
    FILE *stream = fopencookie(reinterpret_cast<void *>(current.number), "rb", functions);
    if (stream == nullptr) current.bytes = nullptr;
    return stream;
}
