#pragma once
// receiver-sim as a child process for tests: started on 127.0.0.1 with
// --port 0, its port read from its standard output, always stopped (SIGTERM,
// then SIGKILL after a bounded wait) when the object goes.
#include <string>
#include <sys/types.h>
#include <vector>

class ReceiverSimProcess {
  public:
    // flash_arg: FLASHFILE[,OPTION...]. After construction, port() is 0
    // when the server did not come up (start_error() says why).
    explicit ReceiverSimProcess(const std::string &flash_arg, const std::vector<std::string> &extra = {});
    ~ReceiverSimProcess();
    ReceiverSimProcess(const ReceiverSimProcess &) = delete;
    ReceiverSimProcess &operator=(const ReceiverSimProcess &) = delete;

    unsigned port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string &start_error() const { return start_error_; }
    // Sends sig and waits (bounded) for the exit; returns the exit status,
    // 128 + N for a death by signal N, or -1 when it would not end.
    int stop(int sig);
    // What it wrote on standard error so far.
    std::string stderr_text() const;

  private:
    pid_t pid_ = -1;
    unsigned port_ = 0;
    int status_ = -1;
    std::string start_error_;
    std::string stderr_path_;
};

// Runs a program with arguments, standard input from /dev/null, with a bound
// on its running time; returns its exit status (-1 on a timeout) and its
// standard output and error together in *output.
int run_program(const std::vector<std::string> &argv, std::string *output, int timeout_s = 60);

// Connects to 127.0.0.1:port; -1 on failure.
int connect_loopback(unsigned port);
