#include "prompt/script_print.h"

#include <cstdarg>
#include <cstdio>

#include "host/program_end.h"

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
    va_end(args);
    // A result that cannot be written (the reader of a pipe quit) ends the
    // program with status 1, as the menu's console does: a script must not
    // take the missing answer for success.
    if ((std::fflush(stdout) != 0 || written < 0) && !program_end_under_way()) end_program(EXIT_STATUS_FAILURE);
}

void print_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}
