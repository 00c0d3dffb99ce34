#include "host/terminal_mode.h"

#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

int tty_fd = -2; // -2: not opened yet, -1: no console
termios saved_settings{};
termios key_settings{};
// Set once both settings above are complete; the signal handlers read it.
volatile sig_atomic_t key_read_active = 0;

} // namespace

int terminal_fd() {
    // O_NOCTTY: never become the controlling terminal of a program started
    // without one.
    if (tty_fd == -2) tty_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    return tty_fd;
}

bool begin_key_mode() {
    int fd = terminal_fd();
    if (fd < 0 || tcgetattr(fd, &saved_settings) != 0) return false;
    key_settings = saved_settings;
    key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    key_settings.c_cc[VMIN] = 1;
    key_settings.c_cc[VTIME] = 0;
    key_read_active = 1;
    // TCSANOW, never TCSAFLUSH: keys typed while a command ran stay queued
    // for this read.
    tcsetattr(fd, TCSANOW, &key_settings);
    return true;
}

void end_key_mode() {
    if (!key_read_active) return;
    tcsetattr(tty_fd, TCSANOW, &saved_settings);
    key_read_active = 0;
}

void terminal_restore_for_signal() {
    if (key_read_active) tcsetattr(tty_fd, TCSANOW, &saved_settings);
}

void terminal_reapply_for_signal() {
    if (key_read_active) tcsetattr(tty_fd, TCSANOW, &key_settings);
}
