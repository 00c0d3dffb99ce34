#include "cable/cable_lost.h"

#include <algorithm>
#include <cstdio>

#include "cable/job_progress.h"
#include "host/is_terminal.h"
#include "host/program_end.h"

namespace {
CableLostHook lost_hook = nullptr;
void *lost_hook_ctx = nullptr;
std::string lost_line;
} // namespace

void set_cable_lost_hook(CableLostHook hook, void *ctx) {
    lost_hook = hook;
    lost_hook_ctx = ctx;
}

const std::string &lost_cable_line() { return lost_line; }

void end_for_lost_cable(const std::string &what, LineStart start) {
    std::string line = what + job_progress_account();
    // One line, whatever a server's message holds.
    std::replace(line.begin(), line.end(), '\n', ' ');
    if (start == LineStart::after_blank_line || stderr_is_terminal()) std::fputc('\n', stderr);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    lost_line = line;
    job_progress_end();
    // Taken off before it runs: a cable lost again inside it ends plainly.
    CableLostHook hook = lost_hook;
    lost_hook = nullptr;
    // Not while the program ends already: its hooks may run in a signal
    // handler, and a job that returned has written its own log line.
    if (hook && !program_end_under_way()) hook(lost_hook_ctx, EXIT_STATUS_FAILURE);
    end_program(EXIT_STATUS_FAILURE);
}
