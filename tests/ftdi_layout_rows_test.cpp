// Each row of the ftdi cable's board table against OpenOCD's own interface
// config for that board, read at test time: USB identity, JTAG channel,
// the pins' initial levels and directions, and the nTRST / nSRST masks.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "adapters/ftdi_layouts.h"

namespace {

const char OPENOCD_FTDI_CONFIGS[] = "/usr/share/openocd/scripts/interface/ftdi/";

struct RowCase {
    const char *layout;
    const char *config;
};
void PrintTo(const RowCase &c, std::ostream *os) { *os << c.layout; }

// Base 0 lets stoul take the radix from the prefix, so "0x0403" gives 1027; the cast keeps the low
// 16 bits.
uint16_t number(const std::string &text) { return static_cast<uint16_t>(std::stoul(text, nullptr, 0)); }

// A "ftdi layout_signal NAME ..." line as a reset line of the table.
FtdiResetLine signal_of(const std::string &cfg, const char *name) {
    // Stays at its defaults when the config has no line for this signal, so a board without that
    // reset must hold a default FtdiResetLine in the table.
    FtdiResetLine line;
    std::smatch m;
    // The leading newline ties the match to the start of a line, which leaves out commented lines,
    // and the space after the name keeps longer names from matching.
    if (!std::regex_search(cfg, m, std::regex(std::string(R"(\nftdi layout_signal )") + name + R"( ([^\n]*))")))
        return line;
    // A named copy, because the matches in d point into the string that was searched.
    const std::string options = m[1];
    std::smatch d;
    if (std::regex_search(options, d, std::regex(R"(-data (0x[0-9a-fA-F]+))"))) line.data = number(d[1]);
    // "-noe 0x0100" captures "n" and the mask, giving an active-low enable; with "-oe" the first
    // group is empty.
    if (std::regex_search(options, d, std::regex(R"(-(n?)oe (0x[0-9a-fA-F]+))"))) {
        line.enable = number(d[2]);
        line.enable_low = d[1] == "n";
    }
    return line;
}

class FtdiLayoutRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(FtdiLayoutRow, HoldsTheValuesOfTheBoardsOpenOcdConfig) {
    const std::string path = std::string(OPENOCD_FTDI_CONFIGS) + GetParam().config;
    std::ifstream in(path);
    if (!in) GTEST_SKIP() << "OpenOCD's " << path << " is not installed";
    std::stringstream text;
    text << in.rdbuf();
    // The added newline lets a directive on the very first line match the patterns below, which
    // all begin with \n.
    const std::string cfg = "\n" + text.str();
    const FtdiLayout *row = find_ftdi_layout(GetParam().layout);
    ASSERT_NE(row, nullptr);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(cfg, m, std::regex(R"(\nftdi vid_pid (0x[0-9a-fA-F]+) (0x[0-9a-fA-F]+))")));
    EXPECT_EQ(row->vid, number(m[1]));
    EXPECT_EQ(row->pid, number(m[2]));
    // A config without a channel line means channel 0. Each search overwrites m, so its groups are
    // read before the next one.
    const int channel = std::regex_search(cfg, m, std::regex(R"(\nftdi channel ([01]))")) ? std::stoi(m[1]) : 0;
    EXPECT_EQ(row->channel, channel);
    ASSERT_TRUE(std::regex_search(cfg, m, std::regex(R"(\nftdi layout_init (0x[0-9a-fA-F]+) (0x[0-9a-fA-F]+))")));
    EXPECT_EQ(row->init_value, number(m[1]));
    EXPECT_EQ(row->init_direction, number(m[2]));
    // The first pair spells out its type so that the list's element type can be deduced; the
    // second converts to it.
    for (const auto &[name, line] : {std::pair<const char *, FtdiResetLine>{"nTRST", row->trst}, {"nSRST", row->srst}}) {
        const FtdiResetLine expected = signal_of(cfg, name);
        EXPECT_EQ(line.data, expected.data) << name;
        EXPECT_EQ(line.enable, expected.enable) << name;
        EXPECT_EQ(line.enable_low, expected.enable_low) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, FtdiLayoutRow,
                         ::testing::Values(RowCase{"ft2232h", "minimodule.cfg"},
                                           RowCase{"olimex-arm-usb-ocd-h", "olimex-arm-usb-ocd-h.cfg"},
                                           RowCase{"olimex-arm-usb-tiny-h", "olimex-arm-usb-tiny-h.cfg"},
                                           RowCase{"tigard", "tigard.cfg"}, RowCase{"um232h", "um232h.cfg"},
                                           RowCase{"c232hm", "c232hm.cfg"}),
                         [](const auto &info) {
                             // gtest accepts no dashes in parameter names: "olimex-arm-usb-ocd-h"
                             // becomes "olimex_arm_usb_ocd_h".
                             std::string n = info.param.layout;
                             for (char &c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

} // namespace
