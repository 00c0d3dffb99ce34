#pragma once
#include <string>

// Windows: the cause of the last failed call (GetLastError) as the POSIX
// errno the tool's messages know.
int errno_of_windows(unsigned long error);

// The folder of a path ("." when it has none), with either separator.
std::string windows_folder_of(const std::string &path);
