#pragma once
#include <string>

// What --list-layouts and --list-parts print: one line per entry, its name,
// blanks to a column, then a short description, all from the tables the
// cables use (the ftdi cable's board layouts, the simulated receiver's
// parts), so that a row added there shows here and in shell completion.
std::string ftdi_layout_listing();
std::string sim_part_listing();
