#include "host/signals.h"

#include <windows.h>
#include <io.h>

#include <atomic>
#include <csignal>
#include <mutex>

#include "host/program_end.h"
#include "host/signal_end_line.h"
#include "host/terminal_mode.h"
#include "host/windows_end_lock.h"

// Windows has no signals from outside: the console's events stand for them,
// Ctrl-C as SIGINT (2), Ctrl-Break as SIGBREAK (21), the window closed, the
// user logged off or the machine shut down as SIGTERM (15). The handler
// runs on a thread of its own, which the system starts for each event.

namespace {

char notes[2][SIGNAL_END_NOTE_SIZE];
std::atomic<int> note_in_force{-1};
std::atomic<bool> deferring{false};
std::atomic<int> deferred_signal{0};

void write_all(const char *text, size_t length) {
    while (length > 0) {
        int n = _write(2, text, static_cast<unsigned>(length));
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void say_signal_end(int sig) {
    const int slot = note_in_force;
    if (slot < 0) return;
    char line[SIGNAL_END_LINE_HEAD + SIGNAL_END_NOTE_SIZE];
    const size_t at = signal_end_line(line, sig, notes[slot]);
    write_all(line, at);
}

[[noreturn]] void end_for_signal(int sig) {
    // Waits for a step the program holds (a rename into place) to finish;
    // the main thread then stays stopped at its next hold.
    windows_end_lock().lock();
    terminal_restore_for_signal();
    run_program_end_hooks();
    say_signal_end(sig);
    ExitProcess(static_cast<UINT>(128 + sig));
}

int signal_of(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    default: return SIGTERM;
    }
}

BOOL WINAPI on_console_event(DWORD event) {
    const int sig = signal_of(event);
    if (deferring) {
        int expected = 0;
        if (deferred_signal.compare_exchange_strong(expected, sig)) {
            // A closed window ends the process as soon as the handler
            // returns: it waits here while the job reaches its safe point
            // and ends by itself (the system allows a few seconds).
            if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
                for (;;) Sleep(1000);
            return TRUE;
        }
    }
    end_for_signal(sig);
}

} // namespace

void install_signal_handlers() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void defer_ending_signals() { deferring = true; }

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
