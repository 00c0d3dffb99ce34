// The cables' own numbers follow the command line's one rule: a port base
// is hexadecimal (direct:378 is the port at 0x378, as direct:0x378), an
// ftdi clock is decimal Hz with k and M in either case, VID and PID are
// hexadecimal; an option of the ftdi cable given twice is refused.
#include <gtest/gtest.h>

#include <string>

#include "cable/cable.h"
#include "adapters/ftdi_options.h"

namespace {

// Tables of typed texts drive both parsers here: parse_direct_base gets what follows "direct:",
// parse_ftdi_options what follows "ftdi". A row says whether its text is accepted; an accepted one
// is then compared by its numbers, a refused ftdi one by its message. The numbers in a refused row
// are fillers that no check reads.
struct BaseCase {
    const char *typed;
    bool ok;
    unsigned base;
};
void PrintTo(const BaseCase &c, std::ostream *os) { *os << "direct:" << c.typed; }
class DirectBase : public ::testing::TestWithParam<BaseCase> {};

TEST_P(DirectBase, IsHexadecimal) {
    unsigned base = 0;
    // A wrong verdict ends the row here, so the base is compared only for a text that was both
    // expected to parse and did.
    ASSERT_EQ(parse_direct_base(GetParam().typed, &base), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(base, GetParam().base);
    }
}

// The upper edge is 0xFFFD: a parallel port's three registers sit at base, base + 1 and base + 2,
// and 0xFFFD + 2 = 0xFFFF is the last 16-bit port address, while 0xFFFE + 2 = 0x10000 is past it.
// 888k is hexadecimal digits up to its k, so it shows that the clock's suffix is not taken for a
// base.
INSTANTIATE_TEST_SUITE_P(Bases, DirectBase,
                         ::testing::Values(BaseCase{"378", true, 0x378}, BaseCase{"0x378", true, 0x378},
                                           BaseCase{"3BC", true, 0x3BC}, BaseCase{"278", true, 0x278},
                                           BaseCase{"0XD010", true, 0xD010}, BaseCase{"FFFD", true, 0xFFFD},
                                           BaseCase{"FFFE", false, 0}, BaseCase{"0x10000", false, 0},
                                           BaseCase{"0", false, 0}, BaseCase{"", false, 0},
                                           BaseCase{"-378", false, 0}, BaseCase{"xyz", false, 0},
                                           BaseCase{"888k", false, 0}));

struct FtdiCase {
    const char *name;
    const char *text; // after "ftdi"
    bool ok;
    uint32_t tck_hz;
    uint16_t vid, pid;
    const char *message; // when refused: part of it
};
void PrintTo(const FtdiCase &c, std::ostream *os) { *os << c.name; }
class FtdiOptionText : public ::testing::TestWithParam<FtdiCase> {};

TEST_P(FtdiOptionText, TakesTheOneRuleAndEachOptionOnce) {
    const FtdiCase &c = GetParam();
    FtdiOptions o;
    std::string error;
    ASSERT_EQ(parse_ftdi_options(c.text, &o, &error), c.ok) << error;
    if (c.ok) {
        EXPECT_EQ(o.tck_hz, c.tck_hz);
        EXPECT_EQ(o.vid, c.vid);
        EXPECT_EQ(o.pid, c.pid);
    } else {
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // rfind with start 0 can match only at the very beginning, so the prefix must open the
        // message and not just occur in it.
        EXPECT_EQ(error.rfind("flashbox: ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
}

// The suffixes are decimal multiples: 458K is 458000, not 468992. The FTDI engine makes TCK as 60
// MHz / (2 * (1 + divisor)): divisor 0 gives the 30 MHz ceiling and 65535 gives about 457.8 Hz, so
// 458 passes and 457 does not. 10403 cut to 16 bits would turn into the valid 0403, hence its
// refusal. SameSerialTwice repeats one value with another option in between: neither equal values
// nor distance excuses a repeat.
INSTANTIATE_TEST_SUITE_P(
    Options, FtdiOptionText,
    ::testing::Values(FtdiCase{"Defaults", "", true, 30000000, 0x0403, 0x6010, ""},
                      FtdiCase{"TckInHz", ",tck=1000", true, 1000, 0x0403, 0x6010, ""},
                      FtdiCase{"TckInMegahertz", ",tck=1M", true, 1000000, 0x0403, 0x6010, ""},
                      FtdiCase{"TckInLowercaseMegahertz", ",tck=30m", true, 30000000, 0x0403, 0x6010, ""},
                      FtdiCase{"TckInKilohertz", ",tck=6000k", true, 6000000, 0x0403, 0x6010, ""},
                      FtdiCase{"TckInUppercaseKilohertz", ",tck=458K", true, 458000, 0x0403, 0x6010, ""},
                      FtdiCase{"TckOfTheSlowestDivisor", ",tck=458", true, 458, 0x0403, 0x6010, ""},
                      FtdiCase{"IdsInHex", ":0x0403:6014", true, 30000000, 0x0403, 0x6014, ""},
                      FtdiCase{"TckPastTheEngine", ",tck=31M", false, 0, 0, 0, "tck=31M no vale"},
                      FtdiCase{"TckBelowTheSlowestDivisor", ",tck=457", false, 0, 0, 0, "tck=457 no vale"},
                      FtdiCase{"TckInHex", ",tck=0x1000", false, 0, 0, 0, "tck=0x1000 no vale"},
                      FtdiCase{"VidPast16Bits", ":10403:6010", false, 0, 0, 0, "se espera --cable ftdi"},
                      FtdiCase{"TrailingComma", ",", false, 0, 0, 0, "se espera --cable ftdi"},
                      FtdiCase{"TckTwice", ",tck=1000,tck=30000000", false, 0, 0, 0,
                               "la opcion tck se ha dado dos veces en --cable ftdi,tck=1000,tck=30000000"},
                      FtdiCase{"SerialTwice", ",serial=X,serial=Y", false, 0, 0, 0, "la opcion serial se ha dado dos veces"},
                      FtdiCase{"SameSerialTwice", ":0403:6010,serial=X,tck=1M,serial=X", false, 0, 0, 0,
                               "la opcion serial se ha dado dos veces"},
                      FtdiCase{"ChannelTwice", ",channel=A,channel=B", false, 0, 0, 0, "la opcion channel se ha dado dos veces"},
                      FtdiCase{"LayoutTwice", ",layout=tigard,layout=um232h", false, 0, 0, 0,
                               "la opcion layout se ha dado dos veces"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
