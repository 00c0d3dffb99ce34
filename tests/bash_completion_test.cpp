// The bash completion file, sourced into a bash that completes lines typed
// after the flashbox of this build: commands, options, cables, the ftdi
// layouts and the simulated parts (the last two as the tables hold them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/ftdi_layouts.h"
#include "sim/flash_parts.h"
#include "tests/program_run.h"

namespace {

// The completion file is taken from the source tree, so no installed copy is needed and an edit
// there is tested at once.
const std::string COMPLETION = std::string(FLASHBOX_SOURCE_DIR) + "/install/flashbox-completion.bash";

// COMPREPLY for the line typed so far (the cursor at its end), one
// "[word]" per entry, in order.
std::string complete(const std::string &typed) {
    // The path of the built program becomes word 0 of the line, where a user would type flashbox.
    std::string line = std::string(FLASHBOX_BINARY) + " " + typed;
    // The script gets the completion file as $0 and the line as $1, so the shell never parses the
    // typed text: in "sim:a|b&c\d.bin" the signs | and & stay plain, and read -r keeps the
    // backslash. Status 9 means that the file could not be sourced, 8 that it registered nothing
    // for flashbox.
    RunResult r = run_program({"bash", "--norc", "--noprofile", "-c",
                               "source \"$0\" || exit 9; complete -p flashbox >/dev/null || exit 8; "
                               "COMP_LINE=$1; COMP_POINT=${#COMP_LINE}; read -r -a COMP_WORDS <<<\"$COMP_LINE\"; "
                               "COMP_CWORD=${#COMP_WORDS[@]}; _flashbox; printf '[%s]' \"${COMPREPLY[@]}\"",
                               COMPLETION, line});
    // These are EXPECTs because a fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // With an empty COMPREPLY printf still applies its format once and prints "[]", so that text
    // stands for no reply.
    return r.out == "[]" ? "" : r.out;
}

// Writes words in the form complete() returns, so the two compare as strings; an empty list gives
// "" there too.
std::string listed(const std::vector<std::string> &words) {
    std::string out;
    for (const std::string &w : words) out += "[" + w + "]";
    return out;
}

// rfind(prefix, 0) can match at position 0 only, which makes it a test for "begins with"; the
// empty prefix fits every name. The table's order is kept, and the replies must come in that
// order.
std::vector<std::string> layouts(const std::string &prefix) {
    std::vector<std::string> out;
    for (int i = 0; i < FTDI_LAYOUT_COUNT; ++i)
        if (std::string(FTDI_LAYOUTS[i].name).rfind(prefix, 0) == 0) out.push_back(FTDI_LAYOUTS[i].name);
    return out;
}

// The same selection over the simulator's parts, so a part added to the table is expected here
// without a change to the cases.
std::vector<std::string> parts(const std::string &prefix) {
    std::vector<std::string> out;
    for (const SimPart &p : sim_parts())
        if (std::string(p.name).rfind(prefix, 0) == 0) out.push_back(p.name);
    return out;
}

struct CompletionCase {
    const char *name;
    std::string typed;
    std::string replies;
};

// GoogleTest finds this by argument lookup and shows the case's name in place of the struct's raw
// bytes.
void PrintTo(const CompletionCase &c, std::ostream *os) { *os << c.name; }

class BashCompletion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(BashCompletion, OffersWhatFitsThere) {
    if (!program_installed("bash")) GTEST_SKIP() << "no bash";
    EXPECT_EQ(complete(GetParam().typed), GetParam().replies) << GetParam().typed;
}

// After ':' and '=' (word breaks for bash) a reply holds only what follows.
INSTANTIATE_TEST_SUITE_P(
    Lines, BashCompletion,
    ::testing::Values(
        CompletionCase{"Commands", "", "[info][read][program][verify][erase][svf][diagnose]"},
        CompletionCase{"CommandPrefix", "ve", "[verify]"},
        CompletionCase{"CommandAfterCable", "--cable sim:f.bin d", "[diagnose]"},
        CompletionCase{"HostOption", "--ca", "[--cable]"},
        CompletionCase{"ListingOptions", "--list-", "[--list-cables][--list-layouts][--list-parts]"},
        CompletionCase{"CommandOption", "info --che", "[--checksum]"},
        CompletionCase{"Cables", "--cable ", "[parport][ppdev:][direct:][sim:][remote:][openocd][ftdi]"},
        CompletionCase{"CablePrefix", "--cable p", "[parport][ppdev:]"},
        CompletionCase{"CableAfterEquals", "--cable=re", "[remote:]"},
        CompletionCase{"EveryLayout", "--cable ftdi,layout=", listed(layouts(""))},
        CompletionCase{"LayoutPrefix", "--cable ftdi:0403:6010,layout=ol", listed(layouts("ol"))},
        CompletionCase{"LayoutAfterCableEquals", "--cable=ftdi,layout=t", listed(layouts("t"))},
        CompletionCase{"EveryPart", "--cable sim:f.bin,part=", listed(parts(""))},
        CompletionCase{"PartPrefix", "--cable sim:f.bin,erase-ms=10,part=am29", listed(parts("am29"))},
        CompletionCase{"PartAfterAFileNameOfSedsSigns", "--cable sim:a|b&c\\d.bin,part=s", listed(parts("s"))},
        CompletionCase{"SimOptionKey", "--cable sim:f.bin,pa", "[f.bin,part=]"},
        CompletionCase{"SvfProgram", "svf ", "[program]"},
        CompletionCase{"VerifyModes", "program f.bin --verify ", "[full][spot][none]"},
        CompletionCase{"EraseAll", "erase a", "[all]"},
        CompletionCase{"NothingForAnAddress", "read f.bin --address ", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Files where a file goes, also after sim: (the word after its ':').
TEST(BashCompletionFiles, NameFilesWhereAFileGoes) {
    if (!program_installed("bash")) GTEST_SKIP() << "no bash";
    std::string source = FLASHBOX_SOURCE_DIR;
    // Exactly one reply is expected, so the source folder may hold only one name that begins with
    // CMakeLis.
    for (const char *before : {"read ", "--trace ", "program f.bin --backup ", "--cable sim:"})
        EXPECT_EQ(complete(before + source + "/CMakeLis"), "[" + source + "/CMakeLists.txt]") << before;
}

} // namespace
