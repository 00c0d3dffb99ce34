#pragma once

// Output of the commands for scripts: results on standard output, progress
// and errors on standard error, each on its stream when the call returns.
void print_result(const char *format, ...) __attribute__((format(printf, 1, 2)));
void print_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// When standard output carries a job's data (read -), the results go to
// standard error with everything else.
void send_results_to_standard_error();
