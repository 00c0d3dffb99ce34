#include "tests/receiver_sim_process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "tests/support/child_stop.h"
#include "tests/support/file_text.h"

namespace {

// The pointers borrow the strings in argv, which must stay alive and unchanged until exec.
std::vector<char *> c_args(const std::vector<std::string> &argv) {
    std::vector<char *> out;
    for (const auto &a : argv) out.push_back(const_cast<char *>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

} // namespace

ReceiverSimProcess::ReceiverSimProcess(const std::string &flash_arg, const std::vector<std::string> &extra) {
    char name[] = "/tmp/receiver-sim-stderr-XXXXXX";
    int err_fd = mkstemp(name);
    stderr_path_ = name;
    int out[2];
    // Close-on-exec drops the child's original pipe ends at exec; the copy dup2 makes on
    // descriptor 1 lacks the flag and survives.
    if (pipe2(out, O_CLOEXEC) != 0) {
        start_error_ = "pipe";
        return;
    }
    std::vector<std::string> argv{RECEIVER_SIM_BINARY, "--port", "0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(flash_arg);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        dup2(err_fd, 2);
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        auto args = c_args(argv);
        execv(args[0], args.data());
        _exit(127);
    }
    // With the parent's write end gone, a child that dies before its port line gives end of file
    // at once, not a 10 s wait.
    close(out[1]);
    close(err_fd);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
        if (poll(&p, 1, 10000) != 1) break;
        char c;
        if (read(out[0], &c, 1) != 1) break;
        line += c;
    }
    close(out[0]);
    unsigned port = 0;
    if (std::sscanf(line.c_str(), "port %u", &port) == 1 && port > 0) {
        port_ = port;
    } else {
        start_error_ = "no \"port N\" line: '" + line + "' " + stderr_text();
    }
}

ReceiverSimProcess::~ReceiverSimProcess() {
    if (pid_ > 0 && status_ == -1) stop(SIGTERM);
    std::remove(stderr_path_.c_str());
}

int ReceiverSimProcess::stop(int sig) {
    if (pid_ <= 0) return -1;
    if (status_ != -1) return status_;
    status_ = stop_child(pid_, sig);
    return status_;
}

std::string ReceiverSimProcess::stderr_text() const { return read_file(stderr_path_); }

int run_program(const std::vector<std::string> &argv, std::string *output, int timeout_s) {
    char name[] = "/tmp/run-program-XXXXXX";
    int fd = mkstemp(name);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        // Its own process group, so that no terminal signal reaches it.
        setpgid(0, 0);
        auto args = c_args(argv);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fd);
    int status = wait_or_kill(pid, timeout_s * 1000);
    *output = read_file(name);
    std::remove(name);
    return status;
}

int connect_loopback(unsigned port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
