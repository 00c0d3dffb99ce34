#include "host/console_io.h"

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "host/program_end.h"
#include "host/terminal_mode.h"

namespace {

// Bytes read from a file descriptor and not yet taken, in the order they
// came. The program reads whatever the kernel has ready and keeps the rest
// here: a read in line mode may bring, with the line, bytes typed after its
// Enter (keys typed ahead while a key was awaited reach the line mode all
// at once), and those belong to the next key or line.
struct ByteQueue {
    unsigned char bytes[4096];
    size_t next = 0;
    size_t end = 0;
};

ByteQueue keyboard;       // /dev/tty: keys, and lines when standard input is the terminal
ByteQueue standard_input; // lines from a file or pipe

bool has_bytes(const ByteQueue &q) { return q.next < q.end; }
int take(ByteQueue &q) { return q.bytes[q.next++]; }

enum class Filled { bytes, timeout, end };

// One read of what fd has ready into the empty queue; waits for it (timeout_ms
// < 0: for ever). Signals that do not end the program only restart the wait.
Filled fill(ByteQueue &q, int fd, int timeout_ms) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, timeout_ms);
        if (ready == 0) return Filled::timeout;
        if (ready < 0) {
            if (errno == EINTR) continue; // SIGCONT, SIGWINCH ...
            return Filled::end;
        }
        ssize_t n = read(fd, q.bytes, sizeof q.bytes);
        if (n > 0) {
            q.next = 0;
            q.end = static_cast<size_t>(n);
            return Filled::bytes;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return Filled::end; // end of file, or a terminal that hung up (EIO)
    }
}

// Whether standard input is the keyboard's own terminal: then lines are
// read from the keyboard's queue, so that keys and lines keep the order in
// which they were typed. Checked once.
bool lines_from_keyboard() {
    static int answer = -1;
    // tcgetpgrp answers only for the caller's controlling terminal, which is
    // what /dev/tty opens (tcgetsid would too, but memcheck does not know its
    // ioctl and takes the answer as uninitialised).
    if (answer < 0) answer = isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) >= 0 && terminal_fd() >= 0 ? 1 : 0;
    return answer == 1;
}

// One byte from the keyboard. The terminal is in key mode only while the
// kernel is asked for bytes, so whatever ends the program afterwards finds
// it as the user left it. Switching modes never flushes: bytes typed ahead
// stay queued in the kernel or here.
int terminal_key_byte(void *, int timeout_ms) {
    if (has_bytes(keyboard)) return take(keyboard);
    if (!begin_key_mode()) return KEY_BYTE_END;
    Filled filled = fill(keyboard, terminal_fd(), timeout_ms);
    end_key_mode();
    if (filled == Filled::timeout) return KEY_BYTE_TIMEOUT;
    if (filled == Filled::end) return KEY_BYTE_END;
    return take(keyboard);
}

// One byte of a typed line. At the terminal the kernel's line mode (echo
// and editing as the user has them) hands over a line once Enter is
// pressed.
int terminal_line_byte(void *) {
    ByteQueue &q = lines_from_keyboard() ? keyboard : standard_input;
    if (has_bytes(q)) return take(q);
    int fd = lines_from_keyboard() ? terminal_fd() : STDIN_FILENO;
    if (fill(q, fd, -1) != Filled::bytes) return -1;
    return take(q);
}

// The bytes waiting here and those the kernel holds (a line being typed
// included) go together: the next read finds only what is typed from now on.
void drop_waiting(ByteQueue &q, int fd) {
    q.next = q.end;
    if (fd >= 0) tcflush(fd, TCIFLUSH);
}

void terminal_drop_typed_ahead(void *, bool line) {
    if (!line || lines_from_keyboard()) drop_waiting(keyboard, terminal_fd());
    else if (isatty(STDIN_FILENO)) drop_waiting(standard_input, STDIN_FILENO);
}

bool output_lost = false;

// Written straight to standard output, no stdio buffer in between. Output
// that can no longer be written (a pager that quit, a terminal gone) ends
// the program as a console that can no longer be read does; the end itself
// writes nothing more.
void terminal_write(void *, const char *text, size_t length) {
    while (length > 0 && !output_lost) {
        ssize_t n = write(STDOUT_FILENO, text, length);
        if (n > 0) {
            text += n;
            length -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            poll(&p, 1, -1);
        } else {
            output_lost = true;
            if (!program_end_under_way()) end_program(EXIT_STATUS_FAILURE);
        }
    }
}

} // namespace

ConsoleBackend console{terminal_key_byte, terminal_line_byte, terminal_write, nullptr, terminal_drop_typed_ahead};

void install_terminal_console() {
    console = ConsoleBackend{terminal_key_byte, terminal_line_byte, terminal_write, nullptr, terminal_drop_typed_ahead};
}
