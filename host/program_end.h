#pragma once

// Every way the program ends goes through end_program: the hooks registered
// here run first, newest first (write back the simulated flash, close a trace,
// restore the terminal, release the port). Hooks may also run from a signal
// handler, so they use only async-signal-safe calls.
using EndHook = void (*)(void *ctx);

void at_program_end(EndHook hook, void *ctx);
void remove_program_end_hook(EndHook hook, void *ctx);

// Runs the hooks once, then leaves through program_exit.
[[noreturn]] void end_program(int status);

// Runs the hooks now without ending (tests, and the signal path).
void run_program_end_hooks();

// Called by a hook that could not do its work (the simulated flash not
// saved): an ending that would report success reports failure (status 1).
// Async-signal-safe.
void report_end_hook_failure();
// True while the hooks run: what fails then (output to a console that is
// gone) must not start another end.
bool program_end_under_way();

// How the process finally leaves; std::exit by default. Tests replace it with
// a function that throws, to watch an ending without losing the process.
extern void (*program_exit)(int status);

// Exit statuses of the tool.
constexpr int EXIT_STATUS_OK = 0;
constexpr int EXIT_STATUS_FAILURE = 1;
constexpr int EXIT_STATUS_USAGE = 2;
// A command for scripts: the flash does not hold what was asked.
constexpr int EXIT_STATUS_MISMATCH = 3;
