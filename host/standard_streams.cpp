#include "host/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

void open_missing_standard_streams() {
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
