#pragma once
// Runs another program (cmake, groff, man, a freshly built flashbox) in a
// session of its own with no terminal and stdin from /dev/null, and collects
// what it printed.
#include <string>
#include <vector>

#include "tests/pty_support.h"

// argv[0] is looked up in PATH; dir, when not empty, is the working folder.
// A program still running after timeout_ms is killed (status -1).
RunResult run_program(const std::vector<std::string> &argv, const std::string &dir = "",
                      int timeout_ms = 60000);

// True when name is an executable in one of PATH's folders.
bool program_installed(const std::string &name);
