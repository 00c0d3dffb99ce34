/*
 * Forks and execs the two servers a benchmark talks to and learns which port each took, from a
 * pipe for receiver-sim and from the log for OpenOCD. A valid pid can come with port 0, so callers
 * check the port and still hand the pid to stop_child. receiver-sim starts first, as its port goes
 * into OpenOCD's arguments.
 */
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
    // With this copy closed, a child that dies early ends the read loop at once by end of file.
    close(out[1]);
    // It prints "port N" once it listens.
    char line[64] = {};
    size_t n = 0;
    pollfd p{out[0], POLLIN, 0};
    // The 10 s limit applies to each byte; the last byte of line stays zero for sscanf.
    while (n + 1 < sizeof line && poll(&p, 1, 10000) == 1 && read(out[0], line + n, 1) == 1 && line[n] != '\n')
        ++n;
    close(out[0]);
    std::sscanf(line, "port %u", port);
    return pid;
}

void stop_child(pid_t pid) {
    // kill would take -1 or 0 as a whole group of processes.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

pid_t start_openocd(const std::vector<std::string> &args, const std::string &log, unsigned *tcl_port) {
    *tcl_port = 0;
    pid_t pid = fork();
    if (pid == 0) {
        int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(log_fd, 1);
        dup2(log_fd, 2);
        std::vector<std::string> all{"openocd"};
        all.insert(all.end(), args.begin(), args.end());
        // Placed after the caller's arguments, so these port settings override the
        // configuration's.
        all.insert(all.end(), {"-c", "tcl_port 0", "-c", "telnet_port disabled", "-c", "gdb_port disabled"});
        std::vector<char *> argv;
        for (auto &a : all) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // Up to 500 rounds of 20 ms, each rereading the log from its start.
    for (int waited = 0; waited < 10000 && *tcl_port == 0; waited += 20) {
        usleep(20000);
        FILE *f = std::fopen(log.c_str(), "r");
        char text[256];
        while (f && std::fgets(text, sizeof text, f))
            std::sscanf(text, "Info : Listening on port %u for tcl connections", tcl_port);
        if (f) std::fclose(f);
    }
    return pid;
}

std::vector<std::string> openocd_receiver_sim_args(unsigned sim_port) {
    // OpenOCD takes these in order, so the variable is set before the file runs.
    return {"-c", "set RECEIVER_SIM_PORT " + std::to_string(sim_port), "-f",
            std::string(FLASHBOX_SOURCE_DIR) + "/openocd/receiver-sim.cfg"};
}
