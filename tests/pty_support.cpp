#include "tests/pty_support.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/program_end.h"

Pty::Pty() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        std::perror("openpty");
        std::abort();
    }
    // Without this, a program started by exec would inherit both ends, and an open master there
    // would hold back the hang-up.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
}

Pty::~Pty() {
    close_master();
    if (slave >= 0) close(slave);
}

void Pty::close_master() {
    if (master >= 0) close(master);
    // The -1 makes a second call, such as the destructor's after a test closed the master, do
    // nothing instead of closing a reused descriptor number.
    master = -1;
}

termios Pty::settings() const {
    termios t{};
    tcgetattr(master, &t);
    return t;
}

bool in_key_mode(const termios &t) { return (t.c_lflag & (ICANON | ECHO)) == 0; }

namespace {
[[noreturn]] void leave_now(int status) { _exit(status); }
} // namespace

pid_t fork_in_session(Pty *pty, bool ctty, int *out_fd, const std::function<int()> &body) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    // The child inherits the stdio buffers and flushes them after body; text still pending here
    // would turn up in its output too.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (pty) close(pty->master); // a hang-up must reach the child when the test closes its end
        // Only a session leader without a terminal can take one, so this follows setsid. Status
        // 125 marks a failure here.
        if (ctty && pty && ioctl(pty->slave, TIOCSCTTY, 0) != 0) _exit(125);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        // An end through program_exit inside body leaves by _exit, without running the exit
        // handlers inherited from the test process.
        program_exit = leave_now;
        int status = body();
        // _exit does not flush stdio, so what body printed would be lost without this.
        std::fflush(nullptr);
        _exit(status);
    }
    close(out[1]);
    *out_fd = out[0];
    return pid;
}

int wait_child(pid_t pid, int timeout_ms) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and pid once it has ended, which also
    // fills status.
    bool done = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms);
    if (!done) {
        kill(pid, SIGKILL);
        // The blocking wait reaps the killed child.
        waitpid(pid, &status, 0);
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by SIGKILL (9) gives 1009, while one that exits with 137 gives 137.
    if (WIFSIGNALED(status)) return KILLED_BY_SIGNAL + WTERMSIG(status);
    return -1;
}

std::string drain(int fd, int timeout_ms) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // A timeout or an error ends the loop, and the text gathered so far is still returned.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

std::string read_available(int fd, int wait_ms) {
    std::string text;
    pollfd p{fd, POLLIN, 0};
    // wait_ms starts anew for each read, so this returns after that long a silence, and steady
    // output can keep it going longer. A hang-up with no data left lacks POLLIN and ends it too.
    while (poll(&p, 1, wait_ms) > 0 && (p.revents & POLLIN)) {
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

RunResult run_flashbox(const std::vector<std::string> &args) { return run_flashbox(args, "/dev/null"); }

RunResult run_flashbox(const std::vector<std::string> &args, const std::string &stdin_path) {
    int out[2], err[2];
    RunResult r;
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return r;
    // The binary's path comes first, as both argv[0] and the file to execute.
    std::vector<std::string> owned{FLASHBOX_BINARY};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid(); // no controlling terminal: nothing can reach the user's
        int in = open(stdin_path.c_str(), O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    // Both pipes are small; stderr after stdout is fine for texts this short.
    // A job through OpenOCD and receiver-sim on a busy 2-core machine takes
    // minutes; a hang still ends here, inside the test's own time limit.
    constexpr int JOB_MS = 240000;
    r.out = drain(out[0], JOB_MS);
    r.err = drain(err[0], JOB_MS);
    close(out[0]);
    close(err[0]);
    r.status = wait_child(pid, JOB_MS);
    return r;
}

pid_t start_flashbox_on_pty(Pty *pty, const std::vector<std::string> &args, bool ignore_hup, int *out_fd) {
    std::vector<std::string> owned{FLASHBOX_BINARY};
    owned.insert(owned.end(), args.begin(), args.end());
    return fork_in_session(pty, true, out_fd, [&owned, pty, ignore_hup] {
        std::vector<char *> argv;
        for (auto &a : owned) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Replaces the /dev/null that fork_in_session put on stdin; stdout and stderr stay on the
        // pipe.
        dup2(pty->slave, 0);
        // An ignored signal stays ignored across execv, whereas a handler would be reset.
        if (ignore_hup) signal(SIGHUP, SIG_IGN);
        execv(argv[0], argv.data());
        // Reached only when execv fails; fork_in_session makes it the exit status.
        return 127;
    });
}

void Pty::type(const std::string &bytes) const {
    // A partial write fails the test as well, since the count must match.
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

bool Pty::waits_for_a_key(int timeout_ms) const {
    // The settings are read afresh at each try, so a change made by the child is noticed.
    return wait_until([&] { return in_key_mode(settings()); }, timeout_ms);
}
