#pragma once
#include <cstddef>
#include <cstdio>

// A read-only stream over bytes that stay in place until it is closed. It
// reads, seeks and tells as a file of those bytes would: a seek past the end
// is allowed and the next read meets the end of the file. Null when no
// stream can be made.
FILE *open_memory_stream(const unsigned char *bytes, size_t size);
