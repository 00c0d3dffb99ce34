#include "host/is_terminal.h"

#include <unistd.h>

bool stderr_is_terminal() { return isatty(2) == 1; }
bool stdin_is_terminal() { return isatty(0) == 1; }
bool stdout_is_terminal() { return isatty(1) == 1; }
