#pragma once

// Opens /dev/null on each of standard input, output and error that is
// closed, so that no file the program opens later gets its number and
// receives what was meant for the console (the menu written into a trace,
// a message into the flash file). First thing in main.
void open_missing_standard_streams();

// What a job that writes its data to standard output ("-") finds there.
enum class StandardOutput {
    writable,
    closed,    // closed when the program started: /dev/null stands in for it
    read_only, // open, but not for writing
};

// Standard output as the program was given it (before /dev/null took the
// place of a closed one).
StandardOutput standard_output_state();

// The reader of a pipe on standard output is gone (`flashbox info | head -1`):
// the write failed with err == EPIPE (SIGPIPE is ignored, so that the end
// hooks run). The program then ends as the shell's tools end there (cat,
// seq, grep die of SIGPIPE: status 128 + 13), with no message: nobody is
// reading, and a script tells this end from success and from an error.
bool is_closed_pipe(int err);
int closed_pipe_status();
