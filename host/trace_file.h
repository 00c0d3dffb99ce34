#pragma once

// The file a VCD trace is written to: created when missing (mode 0644),
// emptied when it is a regular file, taken as it is when it is a character
// device (/dev/null, NUL); a FIFO or anything else is refused without
// waiting on it. The descriptor is opened for binary writes.
enum class TraceFileOutcome { opened, cannot_create, not_a_file, cannot_empty };

// *fd is the descriptor when opened; *err the cause for cannot_create and
// cannot_empty.
TraceFileOutcome open_trace_file(const char *path, int *fd, int *err);
