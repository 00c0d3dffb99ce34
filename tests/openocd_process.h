#pragma once
// OpenOCD as a child process for tests: its remote_bitbang adapter on a
// receiver-sim, its Tcl server on a free loopback port (tcl_port 0, the port
// read from its log), its log in a file of its own. Always stopped when the
// object goes.
#include <string>
#include <sys/types.h>
#include <vector>

class OpenOcdProcess {
  public:
    // Runs `openocd -c "set RECEIVER_SIM_PORT sim_port" -f CFG... -c "tcl_port 0"`
    // with the given configuration files (default: openocd/receiver-sim.cfg).
    // After construction tcl_port() is 0 when it did not come up.
    explicit OpenOcdProcess(unsigned sim_port, const std::vector<std::string> &configs = {});
    ~OpenOcdProcess();
    OpenOcdProcess(const OpenOcdProcess &) = delete;
    OpenOcdProcess &operator=(const OpenOcdProcess &) = delete;

    unsigned tcl_port() const { return tcl_port_; }
    // openocd:127.0.0.1:PORT
    std::string cable() const { return "openocd:127.0.0.1:" + std::to_string(tcl_port_); }
    std::string log() const;
    pid_t pid() const { return pid_; }
    // Sends sig and waits (bounded); the exit status or 128 + N.
    int stop(int sig);

  private:
    pid_t pid_ = -1;
    unsigned tcl_port_ = 0;
    int status_ = -1;
    std::string log_path_;
};

// Whether the openocd program can be run here.
bool have_openocd();

// The repository's OpenOCD configuration file NAME (openocd/NAME).
std::string openocd_config(const std::string &name);
