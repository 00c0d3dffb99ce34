/*
 * Puts clocks, console and program exit under a test's control and later hands the defaults back.
 * CableFixture::SetUp installs the recording port, scripted console, test clock and throwing exit
 * before it resets the tool state. TearDown runs the program-end hooks first, while the test's
 * port, clock and console are still in place.
 */
#include "tests/test_support.h"

#include "cable/tck.h"
#include "console/tool_state.h"
#include "prompt/input.h"
#include "host/clock.h"
#include "host/console_io.h"
#include "cable/port.h"
#include "host/program_end.h"

namespace {

// Gives the value before the step: from 0 with step_ms 1, successive readings are 0, 1, 2.
uint32_t test_millis(void *ctx) {
    auto *c = static_cast<TestClock *>(ctx);
    uint32_t v = c->now_ms;
    c->now_ms += c->step_ms;
    return v;
}

int64_t test_seconds(void *ctx) { return static_cast<TestClock *>(ctx)->now_s; }

uint64_t test_micros(void *ctx) { return uint64_t{static_cast<TestClock *>(ctx)->now_ms} * 1000; }

[[noreturn]] void throwing_exit(int status) { throw ProgramEnded{status}; }

void timed_write(void *ctx, const char *text, size_t length) {
    auto *t = static_cast<TimedPrints *>(ctx);
    t->prints.emplace_back(clock_us(), std::string(text, length));
    t->inner.write(t->inner.ctx, text, length);
}
int timed_key(void *ctx, int timeout_ms) {
    auto *t = static_cast<TimedPrints *>(ctx);
    return t->inner.key_byte(t->inner.ctx, timeout_ms);
}
int timed_line(void *ctx) {
    auto *t = static_cast<TimedPrints *>(ctx);
    return t->inner.line_byte(t->inner.ctx);
}

} // namespace

void install_test_clock(TestClock &clock) { clock_source = ClockSource{test_millis, test_seconds, test_micros, &clock}; }

void catch_program_end() { program_exit = throwing_exit; }

void CableFixture::SetUp() {
    install_recording_port(rec);
    rec.time_source = &clock.now_ms;
    install_scripted_console(con);
    install_test_clock(clock);
    catch_program_end();
    reset_tool_state();
}

void CableFixture::TearDown() {
    run_program_end_hooks();
    install_null_port();
    install_host_clocks();
    install_terminal_console();
}

// Needs restore_console before a second call: inner would otherwise hold this wrapper itself and
// each print would recurse without end.
void TimedPrints::install() {
    inner = console;
    console = ConsoleBackend{timed_key, timed_line, timed_write, this};
}

void TimedPrints::restore_console() const { console = inner; }
