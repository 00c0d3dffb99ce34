#pragma once

// Every signal whose default would kill the program (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU, SIGXFSZ,
// SIGPROF, SIGPOLL, SIGPWR, the real-time signals) ends it as any other end
// does (the terminal restored, the end hooks run: port released, simulated
// flash written back, trace finished), with status 128 + the signal's
// number. SIGPIPE is ignored: a write to a console that is gone fails
// instead, and ends the program like a console that cannot be read.
// SIGTSTP gives the terminal back before the program stops; SIGCONT takes
// up a key read that was waiting. A signal that was ignored when the
// program started (nohup, a background job) stays ignored. Code that
// bounds a wait with an alarm (the ppdev claim) puts its own SIGALRM
// handler in place for that wait and this one back afterwards.
void install_signal_handlers();

// For a job that must not stop in the middle of a flash operation: from
// here on an ending signal is only noted, and the job asks for it at its
// next safe point (pending_ending_signal), puts the flash back in read mode
// and ends with 128 + N itself. A second ending signal ends the program at
// once, as before.
void defer_ending_signals();

// The ending signal noted since defer_ending_signals, or 0.
int pending_ending_signal();

// What an ending signal's end says on standard error, once the end hooks
// have run (the terminal given back, the simulated flash written back):
// "flashbox: interrumpido por la senal N" followed by note and a line end.
// The note is copied (at most SIGNAL_END_NOTE_SIZE - 1 bytes); nullptr or ""
// takes it away, and then a signal ends the program without a word. Set from
// the program's own code, never from a signal handler.
constexpr int SIGNAL_END_NOTE_SIZE = 160;
void set_signal_end_note(const char *note);
