#include "host/signals.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "host/program_end.h"
#include "host/terminal_mode.h"

namespace {

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void on_ending_signal(int sig) {
    terminal_restore_for_signal();
    run_program_end_hooks();
    _exit(128 + sig);
}

void install(int sig, void (*handler)(int));

volatile sig_atomic_t deferred_signal = 0;

void on_deferred_signal(int sig) {
    if (deferred_signal != 0) on_ending_signal(sig);
    deferred_signal = sig;
}

void on_stop_signal(int sig) {
    int saved_errno = errno;
    terminal_restore_for_signal();
    // Stop for real with the default action, then come back here.
    signal(sig, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, sig);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(sig);
    // Continued (or never stopped: the kernel drops terminal stops for a
    // process group no shell watches).
    install(sig, on_stop_signal);
    terminal_reapply_for_signal();
    errno = saved_errno;
}

void on_continue_signal(int) {
    int saved_errno = errno;
    terminal_reapply_for_signal();
    errno = saved_errno;
}

void install(int sig, void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No second ending signal may start the hooks again meanwhile.
    for (int s : ENDING_SIGNALS) sigaddset(&action.sa_mask, s);
    sigaddset(&action.sa_mask, SIGTSTP);
    sigaddset(&action.sa_mask, SIGCONT);
    // Restarted reads: a stop and continue in the middle of a typed line is
    // no end of the input.
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

bool ignored_at_start(int sig) {
    struct sigaction old{};
    sigaction(sig, nullptr, &old);
    return old.sa_handler == SIG_IGN;
}

} // namespace

void install_signal_handlers() {
    for (int sig : ENDING_SIGNALS)
        if (!ignored_at_start(sig)) install(sig, on_ending_signal);
    if (!ignored_at_start(SIGTSTP)) install(SIGTSTP, on_stop_signal);
    install(SIGCONT, on_continue_signal);
}

void defer_ending_signals() {
    for (int sig : ENDING_SIGNALS)
        if (!ignored_at_start(sig)) install(sig, on_deferred_signal);
}

int pending_ending_signal() { return deferred_signal; }
