#pragma once
#include <cstddef>

// Reads the named file whole into buffer, at most capacity bytes (the rest
// of a longer file is left aside); the number of bytes read, or -1 with
// errno set. Only a regular file is read: a FIFO, a device or a folder is
// refused (ENODEV, EISDIR) without waiting on it, since the open never
// blocks. What is read is the file as it stood then; later changes to it do
// not reach the buffer.
long read_whole_file(const char *name, unsigned char *buffer, size_t capacity);

// The same from an open descriptor (standard input), read to its end; -1
// with errno set on a read error.
long read_whole_descriptor(int fd, unsigned char *buffer, size_t capacity);
