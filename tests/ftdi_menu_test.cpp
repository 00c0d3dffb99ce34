// The menu on the ftdi cable (the emulated FT2232H) against the same keys on
// sim: with the same flash contents: the screens are the same, byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/ft2232h_sim.h"
#include "tests/pty_support.h"
#include "tests/terminal_session.h"

namespace {

using namespace terminal_session;

constexpr uint32_t SECTOR_3 = 0x18000;

struct MenuCase {
    const char *name;
    char key;
    const char *line; // typed at the command's first prompt, if any
};
void PrintTo(const MenuCase &c, std::ostream *os) { *os << c.name; }

std::string session_screen(TerminalSession &s, const std::vector<std::string> &args, const MenuCase &c) {
    s.start_with(args);
    s.key_after(BANNER + MENU, c.key);
    if (c.line) s.line_after("\nNombre del fichero: ", c.line);
    s.key_after(MENU, '0');
    s.key_after(FAREWELL, 'x');
    EXPECT_EQ(s.finish(), 0) << s.screen;
    return s.screen;
}

class FtdiMenu : public ::testing::TestWithParam<MenuCase> {
  protected:
    void SetUp() override {
        if (!have_ft2232h_sim()) GTEST_SKIP() << "the emulated FT2232H was not built";
        RunResult r = run_flashbox({"--cable", "ftdi,layout=nada", "info"});
        if (r.err.find("sin el cable ftdi") != std::string::npos) GTEST_SKIP() << r.err;
        // Two sectors of image whose last word differs from the flash: key
        // 7 reports one sector ok, one in error.
        std::vector<uint16_t> words;
        for (uint32_t i = 0; i < 2 * 0x8000; ++i) words.push_back(former_word(SECTOR_3 + i));
        words.back() ^= 0x0100;
        for (TerminalSession *s : {&on_sim, &on_usb}) {
            ASSERT_TRUE(s->dir.ok());
            write_bytes(s->flash, flash_bytes(former_word));
            write_bytes(s->file("copia.bin"), image_bytes(0xBFC30000, 0x20000, words));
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
                         ::testing::Values(MenuCase{"Key2Query", '2', nullptr}, MenuCase{"Key6QuickView", '6', nullptr},
                                           MenuCase{"Key7QuickVerify", '7', "copia.bin"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
