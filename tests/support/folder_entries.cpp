/*
 * Lists one folder without descending into subfolders; the sort is needed because
 * directory_iterator promises no order.
 */
#include "tests/support/folder_entries.h"

#include <algorithm>
#include <filesystem>

std::vector<std::string> entries_of(const std::string &folder) {
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
