#include "prompt/script_print.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/program_end.h"
#include "host/standard_streams.h"

namespace {
bool results_on_stderr = false;
bool results_held_back = false;
std::string first_error;

// Keeps the first "flashbox: ..." line; a continuation line (differences,
// a progress line) is no cause.
void note_error(const char *text) {
    static const char PREFIX[] = "flashbox: ";
    if (!first_error.empty()) return;
    const char *at = std::strstr(text, PREFIX);
    if (at == nullptr) return;
    std::string line(at + sizeof PREFIX - 1);
    const size_t end = line.find('\n');
    if (end != std::string::npos) line.resize(end);
    first_error = line;
}
} // namespace

void send_results_to_standard_error() { results_on_stderr = true; }
void hold_back_results() { results_held_back = true; }
const std::string &first_error_line() { return first_error; }

void print_result(const char *format, ...) {
    va_list args;
    if (results_held_back) return;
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
    // On the stack: no allocation on the way out of a failing job. An error
    // line longer than this is kept cut short.
    char text[4096];
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    note_error(text);
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}
