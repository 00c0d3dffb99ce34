#include "bench/receiver_sim_child.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t start_receiver_sim(const std::string &flash, unsigned *port) {
    *port = 0;
    int out[2];
    if (pipe(out) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2); // connection messages
        execl(RECEIVER_SIM_BINARY, RECEIVER_SIM_BINARY, "--port", "0", flash.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    // It prints "port N" once it listens.
    char line[64] = {};
    size_t n = 0;
    pollfd p{out[0], POLLIN, 0};
    while (n + 1 < sizeof line && poll(&p, 1, 10000) == 1 && read(out[0], line + n, 1) == 1 && line[n] != '\n')
        ++n;
    close(out[0]);
    std::sscanf(line, "port %u", port);
    return pid;
}

void stop_child(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}
