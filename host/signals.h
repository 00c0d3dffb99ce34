#pragma once

// SIGINT, SIGTERM and SIGHUP end the program as any other end does (the
// terminal restored, the end hooks run: port released, simulated flash
// written back), with status 128 + the signal's number. SIGTSTP gives the
// terminal back before the program stops; SIGCONT takes up a key read that
// was waiting. A signal that was ignored when the program started (nohup, a
// background job) stays ignored.
void install_signal_handlers();
