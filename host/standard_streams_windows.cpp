#include "host/standard_streams.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>

namespace {

bool was_closed[3];

bool is_open(int fd) { return _get_osfhandle(fd) != -1 && _get_osfhandle(fd) != -2; }

} // namespace

void open_missing_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) was_closed[fd] = !is_open(fd);
    for (int fd = 0; fd <= 2; ++fd) {
        if (!was_closed[fd]) continue;
        int null_fd = _open("NUL", _O_RDWR | _O_BINARY);
        if (null_fd < 0) return;
        if (null_fd != fd) {
            _dup2(null_fd, fd);
            _close(null_fd);
        }
    }
    // Images and dumps pass through "-" byte for byte: no CR is added or
    // taken away, and a 0x1A byte ends nothing.
    for (int fd = 0; fd <= 2; ++fd) _setmode(fd, _O_BINARY);
}

StandardOutput standard_output_state() {
    if (was_closed[1]) return StandardOutput::closed;
    return is_open(1) ? StandardOutput::writable : StandardOutput::closed;
}

// The C runtime gives EPIPE for a write to a pipe whose reader is gone. The
// status is the one a script sees on Linux (128 + SIGPIPE's 13), though
// Windows has no such signal: one status for one end.
bool is_closed_pipe(int err) { return err == EPIPE; }

int closed_pipe_status() { return 128 + 13; }
