// Start-up, banner and menu loop through a scripted console.
#include <string>

#include "cable/tck.h"
#include "console/menu.h"
#include "tests/console_texts.h"
#include "tests/test_support.h"

namespace {

using namespace console_texts;

std::string menus(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += MENU;
    return s;
}

class MenuSession : public CableFixture {};

// With the version in its place, each of the four lines the program prints
// fills the box's 50 columns.
TEST_F(MenuSession, BannerLinesAreFiftyWide) {
    print_banner();
    const std::string &shown = con.output;
    ASSERT_EQ(shown.front(), '\n');
    ASSERT_EQ(shown.back(), '\n');
    size_t start = 1;
    int lines = 0;
    while (start < shown.size()) {
        size_t end = shown.find('\n', start);
        EXPECT_EQ(end - start, 50u) << "banner line " << lines << ": \"" << shown.substr(start, end - start) << "\"";
        start = end + 1;
        ++lines;
    }
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(shown, BANNER);
}

TEST_F(MenuSession, KeysThatNameNoOperationBringTheMenuBack) {
    // 8, 9, a letter, Enter, a lone Escape, a cursor key (one key, no digits
    // of it reach the menu), F5 (its "1" and "5" must not run commands), a
    // byte with the top bit set, then 0 and the last key.
    con.input = std::string("89x\r\x1b") + "\x1b[A" + "\x1b[15~" + "\xb0" + "0" + "k";
    int status = status_of([] { run_menu_session(); });
    EXPECT_EQ(status, -1) << "the session returns after key 0";
    // Cursor and function keys each give two codes: two menu passes.
    EXPECT_EQ(con.output, BANNER + menus(1 + 5 + 2 + 2 + 1) + FAREWELL);
    EXPECT_EQ(con.position, con.input.size()) << "ends only after one more key";
}

TEST_F(MenuSession, StartsWithTheTrstPulseAndEndsWithATapReset) {
    con.input = "0k";
    run_menu_session();
    auto w = rec.writes();
    ASSERT_GE(w.size(), 4u + 12u);
    EXPECT_EQ(std::vector<uint8_t>(w.begin(), w.begin() + 4), (std::vector<uint8_t>{0x00, 0x02, 0x08, 0x0A}));
    // Six cycles of TMS 1, TDI 1 with TRST high.
    std::vector<uint8_t> reset;
    for (int i = 0; i < 6; ++i) reset.insert(reset.end(), {0x0D, 0x0F});
    EXPECT_EQ(std::vector<uint8_t>(w.end() - 12, w.end()), reset);
    EXPECT_EQ(w.size(), 16u) << "nothing else reaches the port";
}

TEST_F(MenuSession, EndOfInputEndsTheLoopWithStatusOne) {
    con.input = "9";
    EXPECT_EQ(status_of([] { run_menu_session(); }), 1);
    EXPECT_EQ(con.output, BANNER + menus(2) + CONSOLE_LOST);
}

TEST_F(MenuSession, EndOfInputAtTheLastKeyStillFails) {
    con.input = "0";
    EXPECT_EQ(status_of([] { run_menu_session(); }), 1);
}

} // namespace
