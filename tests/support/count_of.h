#pragma once
// How many times a text holds a part, for the tests that count lines,
// requests or messages in what a program wrote.
#include <cstddef>
#include <string>

// Every place part starts in text, overlapping ones too.
size_t count_of(const std::string &text, const std::string &part);
