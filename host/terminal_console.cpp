#include "host/console_io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

int tty_fd = -2; // -2: not opened yet, -1: no console

int open_tty() {
    if (tty_fd == -2) tty_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    return tty_fd;
}

int terminal_key_byte(void *, int timeout_ms) {
    int fd = open_tty();
    if (fd < 0) return KEY_BYTE_END;
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) return KEY_BYTE_END;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW: keys typed while a command ran stay queued for this read.
    tcsetattr(fd, TCSANOW, &raw);
    int result = KEY_BYTE_END;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, timeout_ms);
        if (ready == 0) {
            result = KEY_BYTE_TIMEOUT;
            break;
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        unsigned char byte = 0;
        ssize_t n = read(fd, &byte, 1);
        if (n == 1) {
            result = byte;
            break;
        }
        if (n < 0 && errno == EINTR) continue;
        break; // end of file or a hung-up terminal
    }
    tcsetattr(fd, TCSANOW, &saved);
    return result;
}

int terminal_line_byte(void *) {
    int c = std::fgetc(stdin);
    return c == EOF ? -1 : c;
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
