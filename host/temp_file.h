#pragma once
#include <cstddef>

// A new file beside another one, for output that must appear whole or not
// at all: written under a temporary name in the same folder (so the rename
// cannot cross file systems) and renamed over the final name when complete.

constexpr size_t TEMP_NAME_SIZE = 4096;

// Creates "FINAL.XXXXXX" (O_EXCL, mode 0666 less the umask) and returns its
// descriptor with the name in temp_name, or -1 with errno set.
int create_temp_beside(const char *final_name, char *temp_name, size_t size);

// Writes all of data, retrying short writes; false on the first failure.
bool write_all(int fd, const void *data, size_t length);

// Flushes the file to the disk, closes it and renames it to final_name;
// false (errno set, the descriptor closed) when any step failed.
bool finish_temp(int fd, const char *temp_name, const char *final_name);
