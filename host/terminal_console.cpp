#include "host/console_io.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

#include "host/terminal_mode.h"

namespace {

// One byte from the keyboard. The terminal is in key mode only inside this
// call, so whatever ends the program afterwards finds it as the user left it.
int terminal_key_byte(void *, int timeout_ms) {
    if (!begin_key_mode()) return KEY_BYTE_END;
    int fd = terminal_fd();
    int result = KEY_BYTE_END;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, timeout_ms);
        if (ready == 0) {
            result = KEY_BYTE_TIMEOUT;
            break;
        }
        if (ready < 0) {
            if (errno == EINTR) continue; // SIGCONT, SIGWINCH ...
            break;
        }
        unsigned char byte = 0;
        ssize_t n = read(fd, &byte, 1);
        if (n == 1) {
            result = byte;
            break;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        break; // end of file, or a terminal that hung up (EIO)
    }
    end_key_mode();
    return result;
}

int terminal_line_byte(void *) {
    for (;;) {
        errno = 0;
        int c = std::fgetc(stdin);
        if (c != EOF) return c;
        if (!std::ferror(stdin) || errno != EINTR) return -1;
        std::clearerr(stdin); // a signal, not the end of the input
    }
}

void terminal_write(void *, const char *text, size_t length) {
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

} // namespace

ConsoleBackend console{terminal_key_byte, terminal_line_byte, terminal_write, nullptr};

void install_terminal_console() {
    console = ConsoleBackend{terminal_key_byte, terminal_line_byte, terminal_write, nullptr};
}
