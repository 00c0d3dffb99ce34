#pragma once

// Opens /dev/null on each of standard input, output and error that is
// closed, so that no file the program opens later gets its number and
// receives what was meant for the console (the menu written into a trace,
// a message into the flash file). First thing in main.
void open_missing_standard_streams();
