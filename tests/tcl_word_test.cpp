// A file name put into an OpenOCD command comes back from a Tcl interpreter
// as it was: whatever it holds (a Windows path's backslashes, blanks,
// braces that do not pair up, Tcl's own characters), inside the wrapper
// rpc_call sends it in.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "adapters/openocd_rpc.h"
#include "tests/temp_dir.h"

namespace {

struct WordCase {
    const char *name;
    const char *text;
};

void PrintTo(const WordCase &c, std::ostream *os) { *os << c.name; }

const WordCase WORDS[] = {
    {"PlainPosixPath", "/tmp/flashbox-abc123.svf"},
    {"WindowsPathWithBlanks", "C:\\Users\\Ana Maria\\AppData\\Local\\Temp\\flashbox-abc123.svf"},
    {"FolderWithABlankAndAnOpeningBrace", "/tmp/a dir {x/flashbox-abc123.svf"},
    {"ClosingBraceAlone", "/tmp/x}y/flashbox.svf"},
    {"PairedBraces", "/tmp/{x}/flashbox.svf"},
    {"TrailingBackslash", "C:\\Temp\\"},
    {"BackslashBeforeABrace", "C:\\Temp\\{odd\\flashbox.svf"},
    {"TclCharacters", "/tmp/$HOME [exit] \"q\" ;#/f.svf"},
    {"LineEnd", "/tmp/a\nb/f.svf"},
    {"Tab", "/tmp/a\tb/f.svf"},
};

class TclWord : public ::testing::TestWithParam<WordCase> {};

// What tclsh gives back for the word inside the wrapper of a request.
std::string through_tcl(const std::string &word, const TempDir &dir) {
    const std::string script = dir.file("word.tcl");
    std::ofstream(script, std::ios::binary)
        << "set reply [list [catch {set x " << word << "} m] $m]\n"
        << "puts -nonewline [lindex $reply 1]\n";
    FILE *p = popen(("tclsh '" + script + "'").c_str(), "r");
    if (p == nullptr) return "(tclsh did not start)";
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

TEST_P(TclWord, ComesBackAsItWas) {
    if (system("command -v tclsh >/dev/null 2>&1") != 0) GTEST_SKIP() << "tclsh is not installed";
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string text = GetParam().text;
    EXPECT_EQ(through_tcl(tcl_word(text), dir), text) << tcl_word(text);
}

INSTANTIATE_TEST_SUITE_P(Paths, TclWord, ::testing::ValuesIn(WORDS),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
