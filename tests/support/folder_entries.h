#pragma once
// What a folder holds, for the tests that check what a job left behind.
#include <string>
#include <vector>

// The names in folder, sorted.
std::vector<std::string> entries_of(const std::string &folder);
