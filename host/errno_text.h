#pragma once

// The cause of a failed system call, in Spanish, for the one-line messages
// of the tool and of receiver-sim. Never null; a fixed text, safe to print
// from a signal handler. (The simulator has words of its own: sim/ includes
// nothing of the tool.)
const char *errno_text_es(int err);

// The cause's symbolic name ("EPERM"), for messages that quote a system
// call's failure as its manual does; nullptr when the system has none.
const char *errno_symbol(int err);
