#pragma once
#include <cstdio>

// A file written under a name whole or not at all.
//
// When the name is a regular file or names nothing yet (through links: the
// file they lead to), the bytes go to a new file beside it, made under a
// name nobody can guess or plant a link at, that takes the name's place
// only in finish_output_file: until then a file of that name keeps what it
// held, and a failure, an abandon or any end of the program (signals
// included) leaves it so and takes the new file away. The new file gets the
// mode and, where allowed, the owner of the file it replaces (a new name:
// what the umask lets through of 0666). An existing file without write
// permission is refused, as opening it for writing would be.
//
// Any other existing name (a device such as /dev/full, a FIFO with a reader)
// is written directly, as it is; a FIFO without a reader is refused instead
// of waited on.
//
// One output file at a time.

// The stream to write to, or null with errno set when it cannot be created.
FILE *create_output_file(const char *name);

// Writes out, syncs, closes and puts the file in place under its name. False
// with errno set when any of it failed: the name then keeps what it had.
bool finish_output_file(FILE *file);

// Closes the file; the name keeps what it had.
void abandon_output_file(FILE *file);
