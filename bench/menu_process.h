#pragma once
// A flashbox (or receiver-sim) run as a whole process, for the benchmarks
// that time what a user waits for: the menu on a pseudo-terminal of its own,
// driven by waiting for its prompts and typing the answers.
#include <sys/types.h>

#include <string>
#include <vector>

struct MenuProcess {
    pid_t pid = -1;
    int master = -1;
    std::string output;   // everything the program printed so far
    size_t matched = 0;   // where the last wait_for found its text

    // Starts binary with args on a new pseudo-terminal (its controlling
    // terminal, standard input and output).
    bool start(const std::string &binary, const std::vector<std::string> &args);
    // Reads output until text appears after the last match; false after
    // timeout_ms or when the program is gone.
    bool wait_for(const std::string &text, int timeout_ms = 600000);
    void type(const std::string &bytes) const;
    // Waits for the end (killing it after timeout_ms); the exit status or -1.
    int finish(int timeout_ms = 60000);
    ~MenuProcess();
};

// receiver-sim on a free loopback port with the given flash file.
struct ReceiverSimProcess {
    pid_t pid = -1;
    unsigned port = 0;
    bool start(const std::string &binary, const std::string &flash_file);
    void stop();
    ~ReceiverSimProcess() { stop(); }
};

// Wall-clock seconds since an arbitrary start.
double wall_seconds();

// The before-binaries for side-by-side figures (FLASHBOX_BEFORE_DIR, default
// /tmp/before), or "" when that folder holds no flashbox.
std::string before_dir();

// A whole file's bytes ("" when it cannot be read).
std::string file_bytes(const std::string &path);
