/*
 * Runs openocd as a child process whose output goes to a temporary log file, and polls that log
 * for the Tcl port it chose. The constructor returns once the port is known, the child has ended
 * or ten seconds have passed. A status_ of -1 means the child has not been reaped; the
 * constructor's poll or stop() replaces it.
 */
#include "tests/openocd_process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/pty_support.h"
#include "tests/receiver_sim_process.h"
#include "tests/support/child_stop.h"
#include "tests/support/file_text.h"

std::string openocd_config(const std::string &name) { return std::string(FLASHBOX_SOURCE_DIR) + "/openocd/" + name; }

bool have_openocd() {
    std::string out;
    return run_program({"sh", "-c", "command -v openocd"}, &out, 10) == 0;
}

OpenOcdProcess::OpenOcdProcess(unsigned sim_port, const std::vector<std::string> &configs) {
    char name[] = "/tmp/openocd-log-XXXXXX";
    int log_fd = mkstemp(name);
    log_path_ = name;
    // Set ahead of the -f files, since OpenOCD takes these options in order and a configuration
    // may read the variable.
    std::vector<std::string> argv{"openocd", "-c", "set RECEIVER_SIM_PORT " + std::to_string(sim_port)};
    std::vector<std::string> files = configs;
    if (files.empty()) files.push_back(openocd_config("receiver-sim.cfg"));
    for (const auto &f : files) {
        argv.push_back("-f");
        argv.push_back(f);
    }
    argv.insert(argv.end(), {"-c", "tcl_port 0", "-c", "telnet_port disabled", "-c", "gdb_port disabled"});
    pid_ = fork();
    if (pid_ == 0) {
        // OpenOCD 0.12 logs every Tcl result: all of it goes to the file.
        dup2(log_fd, 1);
        dup2(log_fd, 2);
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        // A process group of its own keeps a Ctrl-C at the terminal from reaching OpenOCD
        // directly.
        setpgid(0, 0);
        std::vector<char *> args;
        for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(log_fd);
    wait_until([&] {
        std::string text = log();
        size_t at = text.find("Listening on port ");
        unsigned port = 0;
        if (at != std::string::npos &&
            std::sscanf(text.c_str() + at, "Listening on port %u for tcl connections", &port) == 1)
            tcl_port_ = port;
        if (tcl_port_ != 0) return true;
        int status = 0;
        // A child that ended early is reaped here, so its status must be kept: stop() then returns
        // it instead of signalling a pid the system may have reused.
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = exit_status_of(status);
        return true;
    }, 10000);
}

OpenOcdProcess::~OpenOcdProcess() {
    if (pid_ > 0 && status_ == -1) stop(SIGTERM);
    std::remove(log_path_.c_str());
}

std::string OpenOcdProcess::log() const { return read_file(log_path_); }

int OpenOcdProcess::stop(int sig) {
    if (pid_ <= 0 || status_ != -1) return status_;
    status_ = stop_child(pid_, sig);
    return status_;
}
