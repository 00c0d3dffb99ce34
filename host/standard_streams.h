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
