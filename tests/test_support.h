#pragma once
// Shared fixtures: a recording port, a scripted console, a clock that moves
// one millisecond per reading, and program ends caught as exceptions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/console_io.h"

#include "tests/support/recording_port.h"
#include "tests/support/scripted_console.h"

struct ProgramEnded {
    int status;
};

struct TestClock {
    uint32_t now_ms = 0;
    int64_t now_s = 1700000000;
    uint32_t step_ms = 1;   // advance per millisecond-clock reading
};

// Installs the test clock; reading clock_ms() returns now_ms then adds step_ms.
void install_test_clock(TestClock &clock);

// Makes end_program throw ProgramEnded instead of leaving the process.
void catch_program_end();

// Runs body and returns the exit status it ended with, or -1 when it returned.
template <typename F> int status_of(F body) {
    try {
        body();
    } catch (const ProgramEnded &e) {
        return e.status;
    }
    return -1;
}

// Recording port, scripted console and test clock, all installed; restores
// the default null port and host clocks afterwards.
class CableFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    RecordingPort rec;
    ScriptedConsole con;
    TestClock clock;
};

// Wraps the installed console and notes clock_us() at every print, so a test
// can tell where prints fall between waits. install_timed_prints puts the
// wrapper in front of whatever console is installed; the fixture's TearDown
// (or restore_console) takes it away.
struct TimedPrints {
    ConsoleBackend inner{};
    std::vector<std::pair<uint64_t, std::string>> prints;
    void install();
    void restore_console() const;
};
