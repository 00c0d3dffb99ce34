#include "host/standard_streams.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Which of descriptors 0 to 2 the program was started without.
bool was_closed[3];

} // namespace

void open_missing_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) was_closed[fd] = fcntl(fd, F_GETFD) == -1;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        // open takes the lowest free number: the closed one, or one below
        // it that is closed too and is filled first.
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd < 0) return;
        if (null_fd > STDERR_FILENO) {
            close(null_fd);
            return;
        }
    }
}

StandardOutput standard_output_state() {
    if (was_closed[STDOUT_FILENO]) return StandardOutput::closed;
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags == -1) return StandardOutput::closed;
    const int mode = flags & O_ACCMODE;
    return mode == O_WRONLY || mode == O_RDWR ? StandardOutput::writable : StandardOutput::read_only;
}

bool is_closed_pipe(int err) { return err == EPIPE; }

int closed_pipe_status() { return 128 + SIGPIPE; }
