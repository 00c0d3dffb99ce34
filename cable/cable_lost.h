#pragma once
#include <string>

// The one end of a job whose cable is gone or fails under it (an adapter
// unplugged, a remote: server lost, OpenOCD lost or refusing): every cable
// ends through here. One line on standard error: what, then where the job
// stands (job_progress_account); then the hook the job log set writes its
// line with status 1; then the program ends with status 1.

enum class LineStart {
    fresh,             // a newline first only on a terminal, after a progress line drawn in place
    after_blank_line,  // a newline first always
};

[[noreturn]] void end_for_lost_cable(const std::string &what, LineStart start = LineStart::fresh);

// Set for one job, cleared with nullptr. Called with the status the program
// ends with, once, never from a signal handler (a cable is lost in ordinary
// code), so it may write files.
using CableLostHook = void (*)(void *ctx, int status);
void set_cable_lost_hook(CableLostHook hook, void *ctx);

// The line end_for_lost_cable printed (for the hook); empty before.
const std::string &lost_cable_line();
