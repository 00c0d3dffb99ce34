#pragma once
#include <cstdint>

struct JobChecksum;

// Reads flash words into a new file: written under a temporary name beside
// it and renamed only when every word is in, so an interrupted or failed
// read leaves neither the file nor the temporary one (an existing file of
// that name stays as it was). With raw the file holds the words only;
// otherwise an image header for cpu_address and byte_length comes first.
// The file "-" is standard output, written as the words come (a pipe has
// nothing to rename). With sum, the words read are added to it.
// Returns the exit status (0, 1 on a file error, 128 + N after a signal).
// A backup (the copy before a programming job) stopped by a signal says
// that it is not complete and that no sector was touched.
int read_flash_to_file(const char *file, uint32_t cpu_address, uint32_t byte_length, bool raw, bool quiet,
                       JobChecksum *sum = nullptr, bool backup = false);
