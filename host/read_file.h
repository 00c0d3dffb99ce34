#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Reads a whole regular file of at most max_bytes into *bytes. Opened
// without blocking, so a FIFO is refused instead of waiting for a writer.
// Returns 0, or an errno value (EISDIR, EINVAL for a file that is not a
// regular one, EFBIG when it holds more than max_bytes).
int read_whole_file(const char *path, size_t max_bytes, std::vector<uint8_t> *bytes);
