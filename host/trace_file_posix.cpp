#include "host/trace_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TraceFileOutcome open_trace_file(const char *path, int *fd_out, int *err) {
    // Without blocking, and emptied only once it is known to be a file: a
    // FIFO would wait here for a reader (and answers ENXIO without one).
    int fd = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0 && errno != ENXIO) {
        *err = errno;
        return TraceFileOutcome::cannot_create;
    }
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
        if (fd >= 0) close(fd);
        return TraceFileOutcome::not_a_file;
    }
    if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        *err = errno;
        close(fd);
        return TraceFileOutcome::cannot_empty;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *fd_out = fd;
    return TraceFileOutcome::opened;
}
