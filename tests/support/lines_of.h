#pragma once
// A program's output as lines, for the tests that compare it line by line.
#include <string>
#include <vector>

// The lines of text without their line ends; a last line without one
// counts too, an empty text has none.
std::vector<std::string> lines_of(const std::string &text);
