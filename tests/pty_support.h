#pragma once
// Pseudo-terminals and child processes for the tests that need a real
// terminal or the real binary.
#include <sys/types.h>
#include <termios.h>

#include <functional>

#include "tests/support/wait_until.h"
#include <string>
#include <vector>

// A pseudo-terminal pair; the slave starts in the kernel's default mode
// (canonical, echo, signals). Both ends are closed on destruction.
struct Pty {
    Pty();
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
    int master = -1;
    int slave = -1;
    termios settings() const; // the slave's settings, as the master sees them
    void close_master();
    // Bytes sent as if typed at the terminal (a test failure if they do not go).
    void type(const std::string &bytes) const;
    // Waits until a key read has the terminal (see in_key_mode).
    bool waits_for_a_key(int timeout_ms = 60000) const;
};


// True while a key read has the terminal: no canonical mode, no echo.
bool in_key_mode(const termios &t);

// Forks a child in a new session. With ctty, the slave of pty becomes its
// controlling terminal (the /dev/tty of everything it runs); without, it has
// none. stdin is /dev/null, stdout and stderr go to *out_fd (the read end is
// returned there). body's result is the child's exit status; a program end
// inside body leaves with _exit.
pid_t fork_in_session(Pty *pty, bool ctty, int *out_fd, const std::function<int()> &body);

// Waits for the child (killing it after timeout_ms); its exit status, or
// KILLED_BY_SIGNAL + N when signal N killed it (so that a program that
// ends itself with 128 + N is told apart), or -1 on timeout.
constexpr int KILLED_BY_SIGNAL = 1000;
int wait_child(pid_t pid, int timeout_ms = 60000);

// Everything readable from fd until its writers close it (or timeout_ms).
std::string drain(int fd, int timeout_ms = 60000);

// Bytes available on fd within wait_ms, without blocking longer.
std::string read_available(int fd, int wait_ms);

// A finished run of the flashbox binary.
struct RunResult {
    int status = -1;
    std::string out, err;
};

// The first line of a job's results, its newline included (the checksum
// lines follow it).
inline std::string result_line(const std::string &out) { return out.substr(0, out.find('\n') + 1); }

// Runs the flashbox binary with args in a session of its own with no
// terminal at all, stdin from /dev/null.
RunResult run_flashbox(const std::vector<std::string> &args);
// The same with standard input opened from stdin_path (a file, a folder ...).
RunResult run_flashbox(const std::vector<std::string> &args, const std::string &stdin_path);

// Starts the flashbox binary with args in a session of its own, the slave
// of pty as its controlling terminal and its standard input; standard
// output and error go to *out_fd (the read end is returned there). With
// ignore_hup, SIGHUP is ignored from the start, as under nohup.
pid_t start_flashbox_on_pty(Pty *pty, const std::vector<std::string> &args, bool ignore_hup, int *out_fd);
