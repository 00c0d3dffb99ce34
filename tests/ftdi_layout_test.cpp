// Each board layout of the ftdi cable against an emulated adapter wired as
// OpenOCD's own interface config for that board says (USB identity, JTAG
// channel, nTRST pin and its output enable), read from the installed
// config at test time: the identification passes and the target sees TRST
// pulsed once by the start-up reset (never on a board without TRST).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/ft2232h_sim.h"
#include "tests/pty_support.h"
#include "tests/temp_dir.h"

namespace {

const char OPENOCD_FTDI_CONFIGS[] = "/usr/share/openocd/scripts/interface/ftdi/";

struct LayoutCase {
    const char *layout;
    const char *config; // OpenOCD's file for the board
};
void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.layout; }

// The emulator's wiring from the config's own lines.
struct Wiring {
    std::string usb_id = "0403:6010";
    std::string channel = "A";
    std::string trst; // FT2232H_SIM_TRST, empty when the board has none
};

bool wiring_from_config(const std::string &path, Wiring *w) {
    std::ifstream in(path);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    std::string cfg = text.str();
    std::smatch m;
    if (std::regex_search(cfg, m, std::regex(R"(\nftdi vid_pid 0x([0-9a-fA-F]{4}) 0x([0-9a-fA-F]{4}))")))
        w->usb_id = m[1].str() + ":" + m[2].str();
    if (std::regex_search(cfg, m, std::regex(R"(\nftdi channel ([01]))"))) w->channel = m[1] == "1" ? "B" : "A";
    if (std::regex_search(cfg, m, std::regex(R"(\nftdi layout_signal nTRST ([^\n]*))"))) {
        std::string line = m[1];
        std::smatch d, oe;
        if (std::regex_search(line, d, std::regex(R"(-data (0x[0-9a-fA-F]+))"))) w->trst = d[1];
        if (std::regex_search(line, oe, std::regex(R"(-(n?oe) (0x[0-9a-fA-F]+))")))
            w->trst += "," + oe[1].str() + "=" + oe[2].str();
        if (w->trst.empty()) return false;
        if (w->trst[0] == ',') w->trst = "0" + w->trst;
    }
    return true;
}

class FtdiLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FtdiLayout, DrivesTrstWhereTheBoardHasIt) {
    if (!have_ft2232h_sim()) GTEST_SKIP() << "the emulated FT2232H was not built";
    Wiring w;
    const std::string config = std::string(OPENOCD_FTDI_CONFIGS) + GetParam().config;
    if (!wiring_from_config(config, &w)) GTEST_SKIP() << "OpenOCD's " << config << " is not installed";
    TempDir dir;
    EmulatedFt2232h adapter(dir.file("usb.bin"), {{"FT2232H_SIM_USB_ID", w.usb_id},
                                                 {"FT2232H_SIM_CHANNEL", w.channel},
                                                 {"FT2232H_SIM_TRST", w.trst}});
    RunResult r = run_flashbox({"--cable", std::string("ftdi,layout=") + GetParam().layout, "info"});
    if (r.err.find("sin el cable ftdi") != std::string::npos) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("idcode: 6139D06D ok"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(adapter.stats()["trst_pulses"], w.trst.empty() ? 0 : 1) << "wired as " << w.trst;
}

INSTANTIATE_TEST_SUITE_P(Boards, FtdiLayout,
                         ::testing::Values(LayoutCase{"ft2232h", "minimodule.cfg"},
                                           LayoutCase{"olimex-arm-usb-ocd-h", "olimex-arm-usb-ocd-h.cfg"},
                                           LayoutCase{"olimex-arm-usb-tiny-h", "olimex-arm-usb-tiny-h.cfg"},
                                           LayoutCase{"tigard", "tigard.cfg"}, LayoutCase{"um232h", "um232h.cfg"},
                                           LayoutCase{"c232hm", "c232hm.cfg"}),
                         [](const auto &info) {
                             std::string n = info.param.layout;
                             for (char &c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// The emulated TRST line acts on the target: wired to ADBUS0 (TCK, which
// rests low between clocks) it holds the TAP in reset and nothing answers.
TEST(FtdiLayoutWiring, ATrstHeldLowKeepsTheTapInReset) {
    if (!have_ft2232h_sim()) GTEST_SKIP() << "the emulated FT2232H was not built";
    TempDir dir;
    EmulatedFt2232h adapter(dir.file("usb.bin"), {{"FT2232H_SIM_TRST", "0x0001"}});
    RunResult r = run_flashbox({"--cable", "ftdi", "info"});
    if (r.err.find("sin el cable ftdi") != std::string::npos) GTEST_SKIP() << r.err;
    EXPECT_NE(r.out.find("idcode: FFFFFFFF error"), std::string::npos) << r.out << r.err;
}

} // namespace
