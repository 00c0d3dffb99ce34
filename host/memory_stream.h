#pragma once
#include <cstddef>
#include <cstdio>

// A read-only stream over bytes that stay in place until it is closed. It
// reads, seeks and tells as a file of those bytes would: a seek past the end
// is allowed and the next read meets the end of the file. Null when no
// stream can be made.
//
// One stream reads at a time: opening another leaves an earlier one still
// open reading as at its end. Nothing is allocated for it, so a stream left
// open when the program ends holds no memory of its own.
FILE *open_memory_stream(const unsigned char *bytes, size_t size);
