#pragma once

// The cause of a failed system call, in Spanish, for the one-line messages
// of the cables and the trace file. Never null.
const char *errno_text_es(int err);
