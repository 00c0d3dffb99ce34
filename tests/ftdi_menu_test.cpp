// The menu on the ftdi cable (the emulated FT2232H) against the same keys on
// sim: with the same flash contents: the screens are the same, byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/ft2232h_sim.h"
#include "tests/menu_case.h"
#include "tests/pty_support.h"
#include "tests/terminal_session.h"

namespace {

using namespace terminal_session;
using namespace menu_case;

class FtdiMenu : public ::testing::TestWithParam<MenuCase> {
  protected:
    void SetUp() override {
        if (!have_ft2232h_sim()) GTEST_SKIP() << "the emulated FT2232H was not built";
        RunResult r = run_flashbox({"--cable", "ftdi,layout=nada", "info"});
        if (r.err.find("sin el cable ftdi") != std::string::npos) GTEST_SKIP() << r.err;
        for (TerminalSession *s : {&on_sim, &on_usb}) {
            ASSERT_TRUE(s->dir.ok());
            write_case_files(*s);
        }
    }

    TerminalSession on_sim, on_usb;
};

TEST_P(FtdiMenu, ShowsTheSameScreenAsTheSimulatedCable) {
    std::string sim = session_screen(on_sim, {"--cable", "sim:flash.bin"}, GetParam());
    std::string usb;
    {
        EmulatedFt2232h adapter(on_usb.flash);
        usb = session_screen(on_usb, {"--cable", "ftdi"}, GetParam());
    }
    EXPECT_EQ(usb, sim);
    EXPECT_NE(sim.find(on_terminal(IDENT_OK)), std::string::npos) << sim;
}

INSTANTIATE_TEST_SUITE_P(Keys, FtdiMenu,
                         ::testing::ValuesIn(MENU_CASES), case_name);

} // namespace
