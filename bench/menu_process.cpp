/*
 * Drives whole child processes for the benchmarks. MenuProcess runs a program on a
 * pseudo-terminal: start() forks it, wait_for() collects output and moves a match position
 * forward, type() sends answers, and finish() reaps it. ReceiverSimProcess instead learns its
 * child's port through a pipe. In both, a pid of -1 means there is nothing left to stop.
 */
#include "bench/menu_process.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

bool MenuProcess::start(const std::string &binary, const std::vector<std::string> &args) {
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return false;
    if (pid == 0) {
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(binary.c_str()));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return true;
}

bool MenuProcess::wait_for(const std::string &text, int timeout_ms) {
    double deadline = wall_seconds() + timeout_ms / 1000.0;
    for (;;) {
        // Searches before reading, since one read may have brought in several prompts. Starting at
        // matched keeps an earlier copy of the same prompt from counting again.
        size_t at = output.find(text, matched);
        if (at != std::string::npos) {
            matched = at + text.size();
            return true;
        }
        double left = deadline - wall_seconds();
        if (left <= 0) return false;
        pollfd p{master, POLLIN, 0};
        // The added millisecond rounds up: with 0.4 ms left a plain cast would give 0 and the loop
        // would spin until the deadline.
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char buf[65536];
        ssize_t n = read(master, buf, sizeof buf);
        // Once the program has closed its side of the terminal, read returns an error or 0 here.
        if (n <= 0) return false;
        output.append(buf, static_cast<size_t>(n));
    }
}

void MenuProcess::type(const std::string &bytes) const {
    ssize_t ignored = write(master, bytes.data(), bytes.size());
    (void)ignored;
}

int MenuProcess::finish(int timeout_ms) {
    if (pid <= 0) return -1;
    double deadline = wall_seconds() + timeout_ms / 1000.0;
    int status = 0;
    for (;;) {
        // Keep the terminal drained, so that the last output never blocks it.
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && read(master, buf, sizeof buf) > 0) continue;
        // The exit is checked only after 10 ms without output, so pending output is drained first.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (wall_seconds() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            // Cleared once the child is reaped, or the destructor would signal a pid the system
            // may have given to another process.
            pid = -1;
            return -1;
        }
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MenuProcess::~MenuProcess() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
}

bool ReceiverSimProcess::start(const std::string &binary, const std::string &flash_file) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(out[1], 1);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2); // connection messages
        execl(binary.c_str(), binary.c_str(), "--port", "0", flash_file.c_str(), nullptr);
        _exit(127);
    }
    // With the parent's write end closed, a child that dies early gives end of file here at once
    // and not a ten-second wait.
    close(out[1]);
    char line[64] = {};
    size_t n = 0;
    pollfd p{out[0], POLLIN, 0};
    while (n + 1 < sizeof line && poll(&p, 1, 10000) == 1 && read(out[0], line + n, 1) == 1 && line[n] != '\n') ++n;
    close(out[0]);
    return std::sscanf(line, "port %u", &port) == 1;
}

// A repeated call does nothing, so the destructor can follow an explicit stop().
void ReceiverSimProcess::stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

double wall_seconds() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is adjusted, so differences are true
    // durations.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string before_dir() {
    const char *dir = std::getenv("FLASHBOX_BEFORE_DIR");
    std::string d = dir ? dir : "/tmp/before";
    return access((d + "/flashbox").c_str(), X_OK) == 0 ? d : "";
}

std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
