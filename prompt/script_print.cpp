#include "prompt/script_print.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "host/program_end.h"
#include "host/standard_streams.h"

namespace {
bool results_on_stderr = false;
} // namespace

void send_results_to_standard_error() { results_on_stderr = true; }

void print_result(const char *format, ...) {
    va_list args;
    if (results_on_stderr) {
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
        std::fflush(stderr);
        return;
    }
    va_start(args, format);
    int written = std::vfprintf(stdout, format, args);
    int err = errno;
    va_end(args);
    // A result that cannot be written ends the program: a script must not
    // take the missing answer for success. A reader that quit (a closed
    // pipe) ends it quietly, as the shell's tools end; any other failure
    // with status 1, as the menu's console does.
    if (written >= 0 && std::fflush(stdout) == 0) return;
    if (written >= 0) err = errno;
    if (program_end_under_way()) return;
    end_program(is_closed_pipe(err) ? closed_pipe_status() : EXIT_STATUS_FAILURE);
}

void print_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}
