#pragma once
// A whole file as text, for the tests that read what a program wrote (its
// log, a trace, a page of the manual).
#include <string>

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string &path);
