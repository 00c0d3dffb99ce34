#include "host/signals.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "host/program_end.h"
#include "host/signal_end_line.h"
#include "host/terminal_mode.h"

namespace {

// Every signal whose default action ends the process, but for the faults
// that the program's own code raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS, SIGABRT), after which nothing it holds can be trusted;
// the real-time signals are added at run time. SIGPIPE is no ending: a
// write to a console that is gone fails, and the console layer ends the
// program for it.
constexpr int ENDING_SIGNALS[] = {
    SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPROF, SIGPOLL,
    SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Two copies of the note: the one being set is never the one a signal may
// be reading, and the switch between them is one sig_atomic_t store.
char notes[2][SIGNAL_END_NOTE_SIZE];
volatile sig_atomic_t note_in_force = -1; // index into notes, -1 for none

void write_all(const char *text, size_t length) {
    while (length > 0) {
        ssize_t n = write(STDERR_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // standard error is gone (a terminal hung up)
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// Async-signal-safe: write(2) alone, the line made by hand.
void say_signal_end(int sig) {
    const int slot = note_in_force;
    if (slot < 0) return;
    int saved_errno = errno;
    char line[SIGNAL_END_LINE_HEAD + SIGNAL_END_NOTE_SIZE];
    const size_t at = signal_end_line(line, sig, notes[slot]);
    write_all(line, at);
    errno = saved_errno;
}

void on_ending_signal(int sig) {
    terminal_restore_for_signal();
    run_program_end_hooks();
    say_signal_end(sig);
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
    // No second ending signal may start the hooks again meanwhile, and no
    // stop or continue may change the terminal under the handler.
    sigfillset(&action.sa_mask);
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

// Every ending signal, the real-time ones included, goes to handler; one
// that was ignored from the start stays ignored.
void install_for_ending_signals(void (*handler)(int)) {
    for (int sig : ENDING_SIGNALS)
        if (!ignored_at_start(sig)) install(sig, handler);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        if (!ignored_at_start(sig)) install(sig, handler);
}

} // namespace

void install_signal_handlers() {
    install_for_ending_signals(on_ending_signal);
    if (!ignored_at_start(SIGTSTP)) install(SIGTSTP, on_stop_signal);
    install(SIGCONT, on_continue_signal);
    signal(SIGPIPE, SIG_IGN);
}

void defer_ending_signals() { install_for_ending_signals(on_deferred_signal); }

int pending_ending_signal() { return deferred_signal; }

void set_signal_end_note(const char *note) {
    if (note == nullptr || *note == '\0') {
        note_in_force = -1;
        return;
    }
    const int slot = note_in_force == 0 ? 1 : 0;
    copy_signal_end_note(notes[slot], SIGNAL_END_NOTE_SIZE, note);
    note_in_force = slot;
}
