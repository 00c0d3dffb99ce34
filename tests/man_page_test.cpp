// The manual page against the programs: every option, cable and command that
// a --help lists is documented, the page names the version the program
// reports, and groff and man show it without a warning.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program_run.h"

namespace {

const std::string MAN_PAGE = std::string(FLASHBOX_SOURCE_DIR) + "/doc/flashbox.1";

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void replace_all(std::string &text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The page's words as a reader sees them: roff's minus signs become hyphens,
// font changes and zero-width marks go.
std::string man_page_words() {
    std::string text = read_file(MAN_PAGE);
    replace_all(text, "\\-", "-");
    for (const char *mark : {"\\fB", "\\fI", "\\fR", "\\fP", "\\&", "\\%", "\\c"}) replace_all(text, mark, "");
    return text;
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// term stands on its own: neither a longer option nor a longer word.
bool holds_term(const std::string &text, const std::string &term) {
    for (size_t at = text.find(term); at != std::string::npos; at = text.find(term, at + 1)) {
        bool starts = at == 0 || !word_char(text[at - 1]) || term[0] == '-';
        size_t end = at + term.size();
        bool ends = end == text.size() || !word_char(text[end]);
        if (starts && ends) return true;
    }
    return false;
}

// What a --help text offers: every --option anywhere, and the first word of
// every entry of its lists (lines indented by exactly two blanks: cables,
// commands), up to a ':' or blank, so "  sim:FICHERO" gives "sim".
std::set<std::string> help_terms(const std::string &help) {
    std::set<std::string> terms;
    std::regex option("--[a-z][a-z0-9-]*");
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) terms.insert(it->str());
    std::regex entry("^  ([a-z][a-z0-9-]*)");
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, entry)) terms.insert(m[1].str());
    }
    return terms;
}

struct HelpOf {
    const char *program;
    const char *binary;
    const char *surely_listed; // proves that the terms were found at all
};

void PrintTo(const HelpOf &h, std::ostream *os) { *os << h.program; }

class ManPageCoversHelp : public ::testing::TestWithParam<HelpOf> {};

TEST_P(ManPageCoversHelp, EveryOptionCableAndCommandIsDocumented) {
    RunResult help = run_program({GetParam().binary, "--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    std::set<std::string> terms = help_terms(help.out);
    ASSERT_TRUE(terms.count(GetParam().surely_listed)) << help.out;
    std::string page = man_page_words();
    for (const std::string &term : terms)
        EXPECT_TRUE(holds_term(page, term)) << GetParam().program << " --help lists \"" << term
                                            << "\", which doc/flashbox.1 does not document";
}

INSTANTIATE_TEST_SUITE_P(Programs, ManPageCoversHelp,
                         ::testing::Values(HelpOf{"flashbox", FLASHBOX_BINARY, "--cable"},
                                           HelpOf{"receiver_sim", RECEIVER_SIM_BINARY, "--port"}),
                         [](const ::testing::TestParamInfo<HelpOf> &info) { return info.param.program; });

TEST(ManPage, NamesTheVersionTheProgramReports) {
    RunResult version = run_program({FLASHBOX_BINARY, "--version"});
    ASSERT_EQ(version.status, 0);
    std::string reported = version.out.substr(0, version.out.find('\n')); // "flashbox 1.0"
    std::string page = read_file(MAN_PAGE);
    std::string title = page.substr(0, page.find('\n'));
    EXPECT_EQ(title.rfind(".TH FLASHBOX 1 ", 0), 0u) << title;
    EXPECT_NE(title.find("\"" + reported + "\""), std::string::npos) << title << " vs " << reported;
}

TEST(ManPage, GroffAndManShowItWithoutWarnings) {
    if (!program_installed("groff") || !program_installed("man"))
        GTEST_SKIP() << "groff or man is not installed (Debian: groff-base man-db)";
    RunResult groff = run_program({"groff", "-man", "-ww", "-z", MAN_PAGE});
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "");
    RunResult man = run_program({"env", "MANWIDTH=80", "LC_ALL=C.UTF-8", "man", "--warnings", "-P", "cat", "-l", MAN_PAGE});
    EXPECT_EQ(man.status, 0) << man.err;
    EXPECT_EQ(man.err, "");
    // The sections a reader looks for are there, in the rendered page.
    for (const char *section : {"NAME", "SYNOPSIS", "OPTIONS", "CABLES", "THE MENU", "COMMANDS FOR SCRIPTS",
                                "EXIT STATUS", "FILES"})
        EXPECT_NE(man.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
}

} // namespace
