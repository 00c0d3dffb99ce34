/*
 * Splits with getline, so an empty line in the middle is kept as an empty string.
 */
#include "tests/support/lines_of.h"

#include <sstream>

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
