#include "tests/test_support.h"

#include "cable/tck.h"
#include "console/input.h"
#include "host/clock.h"
#include "host/console_io.h"
#include "host/port.h"
#include "host/program_end.h"

namespace {

uint32_t test_millis(void *ctx) {
    auto *c = static_cast<TestClock *>(ctx);
    uint32_t v = c->now_ms;
    c->now_ms += c->step_ms;
    return v;
}

int64_t test_seconds(void *ctx) { return static_cast<TestClock *>(ctx)->now_s; }

uint64_t test_micros(void *ctx) { return uint64_t{static_cast<TestClock *>(ctx)->now_ms} * 1000; }

[[noreturn]] void throwing_exit(int status) { throw ProgramEnded{status}; }

} // namespace

void install_test_clock(TestClock &clock) { clock_source = ClockSource{test_millis, test_seconds, test_micros, &clock}; }

void catch_program_end() { program_exit = throwing_exit; }

void CableFixture::SetUp() {
    install_recording_port(rec);
    rec.time_source = &clock.now_ms;
    install_scripted_console(con);
    install_test_clock(clock);
    catch_program_end();
    forget_pending_key();
    trst_level = 1;
}

void CableFixture::TearDown() {
    run_program_end_hooks();
    install_null_port();
    install_host_clocks();
    install_terminal_console();
}
