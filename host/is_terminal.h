#pragma once

// True when standard error is a terminal: progress is then one line redrawn
// in place, otherwise one line per step for a log.
bool stderr_is_terminal();

// True when standard input is a terminal.
bool stdin_is_terminal();

// True when standard output is a terminal.
bool stdout_is_terminal();
