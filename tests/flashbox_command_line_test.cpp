// The flashbox binary's command line: what it prints, where, and its exit
// status, before any port is touched. Never run here without a --cable that
// is refused: the default would drive the real parallel port.
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/test_support.h"

namespace {

bool has_usage_line(const std::string &text) {
    return text.find("Uso: flashbox [--cable CABLE]") != std::string::npos;
}

TEST(FlashboxCommandLine, HelpGoesToStandardOutput) {
    RunResult r = run_flashbox({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has_usage_line(r.out)) << r.out;
    for (const char *cable : {"parport", "ppdev:", "direct:", "sim:"})
        EXPECT_NE(r.out.find(cable), std::string::npos) << "help names the cable " << cable;
    EXPECT_EQ(r.err, "");
}

// A script tells the endings apart by the status alone: the help says what
// each one means.
TEST(FlashboxCommandLine, HelpNamesEveryExitStatus) {
    RunResult r = run_flashbox({"--help"});
    ASSERT_EQ(r.status, 0);
    size_t from = r.out.find("Estado de salida:");
    ASSERT_NE(from, std::string::npos) << r.out;
    std::string paragraph = r.out.substr(from);
    for (char &c : paragraph)
        if (c == '\n') c = ' ';
    for (const char *status : {" 0 fin normal,", " 1 error,", " 2 uso incorrecto,", " 3 la flash no tiene lo pedido",
                               " 128+N terminado por la senal N."})
        EXPECT_NE(paragraph.find(status), std::string::npos) << "the help does not say \"" << status << "\"";
}

TEST(FlashboxCommandLine, VersionGoesToStandardOutput) {
    RunResult r = run_flashbox({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("flashbox ") + FLASHBOX_PROJECT_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}

struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    std::string named; // what the first line of the complaint must mention
};

void PrintTo(const UsageCase &c, std::ostream *os) { *os << c.name; }

class FlashboxUsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(FlashboxUsageError, RefusedWithStatusTwoBeforeAnything) {
    RunResult r = run_flashbox(GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "") << "no banner, nothing on standard output";
    size_t first_end = r.err.find('\n');
    ASSERT_NE(first_end, std::string::npos) << r.err;
    EXPECT_NE(r.err.substr(0, first_end).find(GetParam().named), std::string::npos) << r.err;
    EXPECT_TRUE(has_usage_line(r.err)) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashboxUsageError,
    ::testing::Values(UsageCase{"unknown_option", {"--bogus"}, "--bogus"},
                      UsageCase{"stray_argument", {"flash.bin"}, "flash.bin"},
                      UsageCase{"cable_without_value", {"--cable"}, "--cable"},
                      UsageCase{"unknown_cable", {"--cable", "foo"}, "foo"},
                      UsageCase{"direct_base_not_a_number", {"--cable", "direct:xyz"}, "direct:xyz"},
                      UsageCase{"direct_base_out_of_range", {"--cable=direct:0x10000"}, "0x10000"},
                      UsageCase{"ppdev_without_device", {"--cable", "ppdev:"}, "ppdev:"},
                      UsageCase{"sim_without_file", {"--cable", "sim:"}, "sim:"},
                      UsageCase{"sim_unknown_option", {"--cable", "sim:/nonexistent/flash.bin,bogus"}, "bogus"},
                      UsageCase{"openocd_bad_port", {"--cable", "openocd:127.0.0.1:0"}, "openocd:127.0.0.1:0"},
                      // OpenOCD moves the lines: no trace, and nothing created.
                      UsageCase{"trace_with_openocd", {"--cable", "openocd", "--trace", "/tmp/flashbox-never.vcd"}, "--trace"},
                      UsageCase{"trace_with_openocd_address", {"--trace=t.vcd", "--cable=openocd:127.0.0.1:1"}, "openocd"},
                      // Refused even where --version alone would end the run with 0.
                      UsageCase{"unknown_option_after_version", {"--version", "--bogus"}, "--bogus"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FlashboxCommandLine, MissingPpdevDeviceFailsBeforeTheBanner) {
    RunResult r = run_flashbox({"--cable", "ppdev:/nonexistent"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "no banner";
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(r.err.rfind("flashbox: /nonexistent: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("no existe"), std::string::npos) << r.err;
}

} // namespace
