#pragma once

// Holds back every ending of the program by a signal (POSIX) or a console
// event (Windows: Ctrl-C, Ctrl-Break, the window closed), until the matching
// release: a step that an end hook would otherwise find half done (a file
// being renamed into place, a buffer being written) runs whole first.
// Holds nest; the outermost release lets a waiting end go on. On Windows the
// console's handler runs on a thread of its own and waits for the release.
void hold_ending_signals();
void release_ending_signals();

struct EndingSignalsHeld {
    EndingSignalsHeld() { hold_ending_signals(); }
    ~EndingSignalsHeld() { release_ending_signals(); }
    EndingSignalsHeld(const EndingSignalsHeld &) = delete;
    EndingSignalsHeld &operator=(const EndingSignalsHeld &) = delete;
};
