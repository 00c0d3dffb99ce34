// The flashbox binary on a real pseudo-terminal against the simulated
// receiver: menu keys read without echo, edit and function keys that run
// nothing, the terminal given back on every way out, and a console that
// goes away or whose output can no longer be written.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/console_texts.h"
#include "tests/pty_support.h"
#include "tests/temp_dir.h"
#include "tests/test_support.h"

namespace {

using namespace console_texts;

std::string menus(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += MENU;
    return s;
}

class FlashboxOnTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        char templ[] = "/tmp/flashbox-term-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        flash = dir + "/flash.bin";
        original = pty.settings();
    }
    void TearDown() override {
        if (out_fd >= 0) close(out_fd);
        unlink(flash.c_str());
        rmdir(dir.c_str());
    }

    void start(bool ignore_hup = false) {
        pid = start_flashbox_on_pty(&pty, {"--cable", "sim:" + flash}, ignore_hup, &out_fd);
    }

    // Output so far, waiting until it ends with text (or a few seconds).
    bool output_reaches(const std::string &text) {
        return wait_until([&] {
            out += read_available(out_fd, 0);
            return out.size() >= text.size() && out.compare(out.size() - text.size(), text.size(), text) == 0;
        });
    }

    void expect_restored() {
        termios now = pty.settings();
        EXPECT_EQ(now.c_lflag, original.c_lflag);
        EXPECT_EQ(now.c_cc[VMIN], original.c_cc[VMIN]);
    }

    Pty pty;
    termios original{};
    std::string dir, flash, out;
    pid_t pid = -1;
    int out_fd = -1;
};

TEST_F(FlashboxOnTerminal, EditAndFunctionKeysRunNoMenuCommand) {
    start();
    ASSERT_TRUE(output_reaches(BANNER + MENU)) << out;
    ASSERT_TRUE(pty.waits_for_a_key());
    // Insert (ESC [ 2 ~) and F5 (ESC [ 1 5 ~): two codes each, a menu pass
    // each, and neither the "2" nor the "1" and "5" inside them runs a command.
    pty.type("\x1b[2~\x1b[15~0");
    ASSERT_TRUE(output_reaches(FAREWELL)) << out;
    pty.type("k");
    EXPECT_EQ(wait_child(pid), 0);
    out += drain(out_fd);
    EXPECT_EQ(out, BANNER + menus(5) + FAREWELL);
    EXPECT_EQ(read_available(pty.master, 50), "") << "no key was echoed";
    expect_restored();
}

TEST_F(FlashboxOnTerminal, CtrlCEndsWith130AndGivesTheTerminalBack) {
    start();
    ASSERT_TRUE(output_reaches(BANNER + MENU)) << out;
    ASSERT_TRUE(pty.waits_for_a_key());
    struct stat before{}, after{};
    ASSERT_EQ(stat(flash.c_str(), &before), 0);
    pty.type("\x03");
    EXPECT_EQ(wait_child(pid), 130);
    expect_restored();
    // Written back as a new file renamed over the old one.
    ASSERT_EQ(stat(flash.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the simulated flash was written back";
    EXPECT_EQ(after.st_size, 1 << 20);
}

TEST_F(FlashboxOnTerminal, HungUpTerminalEndsWithStatusOne) {
    start(/*ignore_hup=*/true);
    ASSERT_TRUE(output_reaches(BANNER + MENU)) << out;
    ASSERT_TRUE(pty.waits_for_a_key());
    pty.close_master();
    EXPECT_EQ(wait_child(pid), 1);
    out += drain(out_fd);
    EXPECT_EQ(out, BANNER + MENU + CONSOLE_LOST);
}

TEST_F(FlashboxOnTerminal, OutputThatCanNoLongerBeWrittenEndsWithStatusOne) {
    // Standard output is a pipe into a pager; the user quits the pager. The
    // next menu text cannot be written: the program ends as for a console
    // that cannot be read, after writing the erased sector back.
    write_bytes(flash, std::vector<uint8_t>(1u << 20, 0x00));
    start();
    ASSERT_TRUE(output_reaches(BANNER + MENU)) << out;
    ASSERT_TRUE(pty.waits_for_a_key());
    pty.type("5");
    ASSERT_TRUE(output_reaches("\nNumero del sector de 0 a 15 : ")) << out;
    ASSERT_TRUE(wait_until([&] { return !in_key_mode(pty.settings()); }));
    pty.type("7\n");
    ASSERT_TRUE(output_reaches("Borrando el sector:   7 direccion: BFC70000 ok\n\n\n" + MENU)) << out;
    ASSERT_TRUE(pty.waits_for_a_key());
    close(out_fd);
    out_fd = -1;
    pty.type("9"); // no command: the menu is printed again
    EXPECT_EQ(wait_child(pid), 1);
    expect_restored();
    std::vector<uint8_t> now = file_bytes(flash);
    ASSERT_EQ(now.size(), 1u << 20);
    for (size_t i = 0; i < now.size(); ++i)
        ASSERT_EQ(now[i], (i >> 16) == 7 ? 0xFF : 0x00) << "flash byte " << i << ": only sector 7 is erased";
}

TEST(FlashboxWithoutTerminal, EndsWithStatusOneAtTheFirstKey) {
    char templ[] = "/tmp/flashbox-noterm-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    std::string flash = std::string(templ) + "/flash.bin";
    RunResult r = run_flashbox({"--cable", "sim:" + flash});
    unlink(flash.c_str());
    rmdir(templ);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + MENU + CONSOLE_LOST);
}

} // namespace
