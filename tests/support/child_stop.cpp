/*
 * Polls waitpid without blocking and folds its raw status into one int. Both stop functions send
 * their signal first, then share the bounded wait that falls back to SIGKILL.
 */
#include "tests/support/child_stop.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/wait_until.h"

namespace {
// How long a killed child gets to be reaped.
constexpr int REAP_MS = 10000;
} // namespace

int exit_status_of(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    // A child killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

int wait_bounded(pid_t pid, int timeout_ms) {
    int status = -2;
    wait_until(
        [&] {
            int raw = 0;
            const pid_t r = waitpid(pid, &raw, WNOHANG);
            if (r == pid) status = exit_status_of(raw);
            if (r < 0) status = -1;
            // Zero means the child still runs, so polling goes on.
            return r != 0;
        },
        timeout_ms);
    return status;
}

int wait_or_kill(pid_t pid, int timeout_ms) {
    int status = wait_bounded(pid, timeout_ms);
    if (status >= 0) return status;
    kill(pid, SIGKILL);
    // Reaps the killed child; its status is dropped.
    wait_bounded(pid, REAP_MS);
    return -1;
}

int stop_child(pid_t pid, int sig, int timeout_ms) {
    kill(pid, sig);
    return wait_or_kill(pid, timeout_ms);
}

int stop_session(pid_t leader, int sig, int timeout_ms) {
    // A negative pid signals the leader's whole process group.
    kill(-leader, sig);
    return wait_or_kill(leader, timeout_ms);
}
