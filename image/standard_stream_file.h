#pragma once
#include <cstring>

// "-" as a job's FILE: standard input for an image, standard output for a
// read.
inline bool names_standard_stream(const char *file) { return std::strcmp(file, "-") == 0; }
