// The manual pages against the programs: every option, cable and command
// that a --help lists is documented, each page names the version flashbox
// reports, and groff and man show them without a warning.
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
#include "tests/support/file_text.h"

namespace {

const std::string MAN_PAGE = std::string(FLASHBOX_SOURCE_DIR) + "/doc/flashbox.1";
const std::string SIM_MAN_PAGE = std::string(FLASHBOX_SOURCE_DIR) + "/doc/receiver-sim.1";

void replace_all(std::string &text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The page's words as a reader sees them: roff's minus signs become hyphens,
// font changes and zero-width marks go.
std::string man_page_words(const std::string &page) {
    std::string text = read_file(page);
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
    const char *name;
    const char *binary;
    const char *surely_listed; // proves that the terms were found at all
    const std::string *page;
};

void PrintTo(const HelpOf &h, std::ostream *os) { *os << h.name; }

class ManPageCoversHelp : public ::testing::TestWithParam<HelpOf> {};

TEST_P(ManPageCoversHelp, EveryOptionCableAndCommandIsDocumented) {
    RunResult help = run_program({GetParam().binary, "--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    std::set<std::string> terms = help_terms(help.out);
    ASSERT_TRUE(terms.count(GetParam().surely_listed)) << help.out;
    std::string page = man_page_words(*GetParam().page);
    for (const std::string &term : terms)
        EXPECT_TRUE(holds_term(page, term)) << GetParam().binary << " --help lists \"" << term << "\", which "
                                            << *GetParam().page << " does not document";
}

INSTANTIATE_TEST_SUITE_P(Programs, ManPageCoversHelp,
                         ::testing::Values(HelpOf{"flashbox", FLASHBOX_BINARY, "--cable", &MAN_PAGE},
                                           HelpOf{"receiver_sim", RECEIVER_SIM_BINARY, "--port", &MAN_PAGE},
                                           HelpOf{"receiver_sim_page", RECEIVER_SIM_BINARY, "--port", &SIM_MAN_PAGE}),
                         [](const ::testing::TestParamInfo<HelpOf> &info) { return info.param.name; });

// receiver-sim's page lists every fault option of the simulated receiver
// that flashbox's page lists for the sim: cable.
TEST(ManPage, ReceiverSimsPageListsTheSimOptions) {
    const std::string flashbox = man_page_words(MAN_PAGE), sim = man_page_words(SIM_MAN_PAGE);
    const std::regex option(R"(\n\.B[IR]? ([a-z][a-z0-9-]*)(=| |\n))");
    int seen = 0;
    size_t from = flashbox.find("inject faults");
    ASSERT_NE(from, std::string::npos);
    std::string list = flashbox.substr(from, flashbox.find("\n.RE", from) - from);
    for (std::sregex_iterator it(list.begin(), list.end(), option), end; it != end; ++it, ++seen)
        EXPECT_TRUE((*it)[2] == "=" ? sim.find("\n" + (*it)[0].str().substr(1)) != std::string::npos
                                    : holds_term(sim, (*it)[1].str()))
            << (*it)[0];
    EXPECT_GE(seen, 9) << list;
}

struct PageOf {
    const char *name;
    const std::string *page;
    const char *title;                    // the .TH line's start
    std::vector<const char *> sections;   // as man shows them
};

void PrintTo(const PageOf &p, std::ostream *os) { *os << p.name; }

const PageOf PAGES[] = {
    {"flashbox", &MAN_PAGE, ".TH FLASHBOX 1 ",
     {"NAME", "SYNOPSIS", "OPTIONS", "CABLES", "THE MENU", "COMMANDS FOR SCRIPTS", "EXIT STATUS", "FILES"}},
    {"receiver_sim", &SIM_MAN_PAGE, ".TH RECEIVER\\-SIM 1 ",
     {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "THE FLASH FILE", "EXIT STATUS", "EXAMPLES", "SEE ALSO"}},
};

class ManPageShown : public ::testing::TestWithParam<PageOf> {};

TEST_P(ManPageShown, NamesTheVersionTheProgramReports) {
    RunResult version = run_program({FLASHBOX_BINARY, "--version"});
    ASSERT_EQ(version.status, 0);
    std::string reported = version.out.substr(0, version.out.find('\n')); // "flashbox 1.0"
    std::string page = read_file(*GetParam().page);
    std::string title = page.substr(0, page.find('\n'));
    EXPECT_EQ(title.rfind(GetParam().title, 0), 0u) << title;
    EXPECT_NE(title.find("\"" + reported + "\""), std::string::npos) << title << " vs " << reported;
}

TEST_P(ManPageShown, GroffAndManShowItWithoutWarnings) {
    if (!program_installed("groff") || !program_installed("man"))
        GTEST_SKIP() << "groff or man is not installed (Debian: groff-base man-db)";
    const std::string &path = *GetParam().page;
    RunResult groff = run_program({"groff", "-man", "-ww", "-z", path});
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "");
    RunResult man = run_program({"env", "MANWIDTH=80", "LC_ALL=C.UTF-8", "man", "--warnings", "-P", "cat", "-l", path});
    EXPECT_EQ(man.status, 0) << man.err;
    EXPECT_EQ(man.err, "");
    // The sections a reader looks for are there, in the rendered page.
    for (const char *section : GetParam().sections)
        EXPECT_NE(man.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
}

INSTANTIATE_TEST_SUITE_P(Pages, ManPageShown, ::testing::ValuesIn(PAGES),
                         [](const ::testing::TestParamInfo<PageOf> &info) { return info.param.name; });

} // namespace
