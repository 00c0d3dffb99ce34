#pragma once
#include <string>

// Output of the commands for scripts: results on standard output, progress
// and errors on standard error, each on its stream when the call returns.
void print_result(const char *format, ...) __attribute__((format(printf, 1, 2)));
void print_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// When standard output carries a job's data (read -), the results go to
// standard error with everything else.
void send_results_to_standard_error();

// With --json the results go out as one JSON object at the job's end: the
// lines are not printed.
void hold_back_results();

// The first error line the job printed ("flashbox: " and the newline taken
// off); empty when none was.
const std::string &first_error_line();
