#pragma once
// The simulated receiver installed as the cable for an in-process benchmark,
// with the target prepared (EXTEST, flash in read mode), and a port wrapper
// that counts what reaches it: port accesses and rising TCK edges. A real
// parallel port takes about 1 us per access, so the counts give its time.
#include <cstdint>
#include <string>

#include "cable/port.h"
#include "tests/support/scripted_console.h"

struct BenchSimCable {
    ScriptedConsole quiet;
    std::string path;
    // part: a simulated part's name, or "" for the menu's part.
    explicit BenchSimCable(const char *name, const char *part = "");
    ~BenchSimCable();
    BenchSimCable(const BenchSimCable &) = delete;
    BenchSimCable &operator=(const BenchSimCable &) = delete;
};

struct CountingPort {
    PortBackend inner{};
    uint64_t accesses = 0, tck = 0;
    uint8_t last = 0;
    void install();
    void remove() const { port = inner; }
};
