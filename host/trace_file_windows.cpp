#include "host/trace_file.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

TraceFileOutcome open_trace_file(const char *path, int *fd_out, int *err) {
    int fd = _open(path, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        *err = errno;
        return TraceFileOutcome::cannot_create;
    }
    struct _stat64 st{};
    if (_fstat64(fd, &st) != 0 || !((st.st_mode & _S_IFMT) == _S_IFREG || (st.st_mode & _S_IFMT) == _S_IFCHR)) {
        _close(fd);
        return TraceFileOutcome::not_a_file;
    }
    if ((st.st_mode & _S_IFMT) == _S_IFREG && _chsize_s(fd, 0) != 0) {
        *err = errno;
        _close(fd);
        return TraceFileOutcome::cannot_empty;
    }
    *fd_out = fd;
    return TraceFileOutcome::opened;
}
