#pragma once
// One key of the menu run on two cables with the same flash contents, for
// the tests that compare a cable's screens with the simulated cable's. It
// drives a TerminalSession and checks with GoogleTest, which the support
// library (tests/support/) does not carry: it is built into the suite.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/terminal_session.h"

namespace menu_case {

struct MenuCase {
    const char *name;
    char key;
    const char *line; // typed at the command's first prompt, if any
};
void PrintTo(const MenuCase &c, std::ostream *os);

// The keys every cable is compared on: 2, 6, and 7 on copia.bin.
extern const MenuCase MENU_CASES[3];
std::string case_name(const ::testing::TestParamInfo<MenuCase> &info);

// The whole screen of one session: the key, its line, then "0" and a key.
std::string session_screen(terminal_session::TerminalSession &s, const std::vector<std::string> &args,
                           const MenuCase &c);

// The session's flash with former words, and copia.bin: two sectors of image
// from sector 3 whose last word differs from the flash, so that key 7
// reports one sector ok, one in error.
void write_case_files(terminal_session::TerminalSession &s);

} // namespace menu_case
