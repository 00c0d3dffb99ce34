#pragma once
// The flashbox binary started in the background in a session of its own,
// standard input from /dev/null, its standard error (and, when a file is
// named for it, its standard output) in files that the test reads while it
// runs. Killed and reaped if it still runs when the object goes.
#include <sys/types.h>

#include <string>
#include <vector>

class BackgroundFlashbox {
  public:
    // out_path empty: standard output goes to /dev/null.
    BackgroundFlashbox(const std::vector<std::string> &args, const std::string &err_path,
                       const std::string &out_path = "");
    ~BackgroundFlashbox();
    BackgroundFlashbox(const BackgroundFlashbox &) = delete;
    BackgroundFlashbox &operator=(const BackgroundFlashbox &) = delete;

    // The exit status (128 + N for a death by signal N), or -1, the job
    // killed, when it still runs after timeout_ms.
    int wait(int timeout_ms);
    // What it wrote on standard error so far.
    std::string err() const;

    pid_t pid = -1;
    std::string err_path;
};
