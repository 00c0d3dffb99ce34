#include "host/is_terminal.h"

#include <windows.h>
#include <io.h>

namespace {

// A console, not any character device: the C library's isatty also says yes
// to NUL.
bool is_console(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

} // namespace

bool stderr_is_terminal() { return is_console(2); }
bool stdin_is_terminal() { return is_console(0); }
bool stdout_is_terminal() { return is_console(1); }
