// The menu through real OpenOCD: flashbox --cable openocd: at a terminal,
// OpenOCD's remote_bitbang adapter on receiver-sim, against the same keys on
// sim: with the same flash contents. The screens must be the same, byte for
// byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/menu_case.h"
#include "tests/openocd_process.h"
#include "tests/receiver_sim_process.h"
#include "tests/terminal_session.h"

namespace {

using namespace terminal_session;
using namespace menu_case;

class OpenOcdMenu : public ::testing::TestWithParam<MenuCase> {
  protected:
    void SetUp() override {
        if (!have_openocd()) GTEST_SKIP() << "openocd is not installed";
        for (TerminalSession *s : {&on_sim, &on_openocd}) {
            ASSERT_TRUE(s->dir.ok());
            write_case_files(*s);
        }
        server = std::make_unique<ReceiverSimProcess>(on_openocd.flash);
        ASSERT_NE(server->port(), 0u) << server->start_error();
        openocd = std::make_unique<OpenOcdProcess>(server->port());
        ASSERT_NE(openocd->tcl_port(), 0u) << openocd->log();
    }

    TerminalSession on_sim, on_openocd;
    std::unique_ptr<ReceiverSimProcess> server;
    std::unique_ptr<OpenOcdProcess> openocd;
};

TEST_P(OpenOcdMenu, ShowsTheSameScreenAsTheSimulatedCable) {
    std::string sim = session_screen(on_sim, {"--cable", "sim:flash.bin"}, GetParam());
    std::string ocd = session_screen(on_openocd, {"--cable", openocd->cable()}, GetParam());
    EXPECT_EQ(ocd, sim);
    EXPECT_NE(sim.find(on_terminal(IDENT_OK)), std::string::npos) << sim;
    EXPECT_EQ(openocd->log().find("Assertion"), std::string::npos) << openocd->log();
}

INSTANTIATE_TEST_SUITE_P(Keys, OpenOcdMenu,
                         ::testing::ValuesIn(MENU_CASES), case_name);

// The line test drives single lines, which only a bit-level cable has: one
// line says so and the menu comes back.
TEST_F(OpenOcdMenu, TheLineTestSaysItNeedsAParallelPortCable) {
    on_openocd.start_with({"--cable", openocd->cable()});
    on_openocd.key_after(BANNER + MENU, '1');
    on_openocd.key_after(MENU, '0');
    on_openocd.key_after(FAREWELL, 'x');
    EXPECT_EQ(on_openocd.finish(), 0);
    std::string where;
    EXPECT_TRUE(transcript_matches(
        on_terminal(BANNER + MENU + "\nEl test de la interface necesita un cable de puerto paralelo\n" + MENU + FAREWELL),
        on_openocd.screen, &where))
        << where;
}

} // namespace
