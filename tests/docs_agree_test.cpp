// The README, flashbox --help and the manual page say the same things: the
// same options, the same cables, what --trace takes, what status 3 means and
// the version; each checked against the program where the program can tell.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program_run.h"
#include "tests/pty_support.h"
#include "tests/support/file_text.h"
#include "tests/temp_dir.h"

namespace {

const std::string SOURCE = FLASHBOX_SOURCE_DIR;

void replace_all(std::string &text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The page as words: roff's minus signs become hyphens, font changes go.
std::string man_words() {
    std::string text = read_file(SOURCE + "/doc/flashbox.1");
    replace_all(text, "\\-", "-");
    for (const char *mark : {"\\fB", "\\fI", "\\fR", "\\fP", "\\&", "\\%", "\\c"}) replace_all(text, mark, "");
    return text;
}

std::set<std::string> long_options(const std::string &text) {
    std::set<std::string> found;
    std::regex option("--[a-z][a-z0-9-]*");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) found.insert(it->str());
    return found;
}

std::string help_of(const char *binary) {
    RunResult r = run_program({binary, "--help"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// What the page may name that flashbox --help does not, and why.
struct PageOnly {
    const char *option;
    const char *why;
};
const PageOnly PAGE_ONLY[] = {
    {"--port", "receiver-sim's own option, in the page's RECEIVER-SIM section"},
    {"--bind", "receiver-sim's own option, in the page's RECEIVER-SIM section"},
};

TEST(DocsAgree, HelpAndManPageNameTheSameOptions) {
    std::set<std::string> help = long_options(help_of(FLASHBOX_BINARY));
    std::set<std::string> page = long_options(man_words());
    ASSERT_TRUE(help.count("--cable") && page.count("--cable"));
    std::string sim_help = help_of(RECEIVER_SIM_BINARY);
    for (const PageOnly &p : PAGE_ONLY) {
        EXPECT_NE(sim_help.find(p.option), std::string::npos) << p.option << ": " << p.why;
        EXPECT_EQ(help.count(p.option), 0u) << p.option << " is in --help now: drop it from PAGE_ONLY";
        page.erase(p.option);
    }
    for (const std::string &o : help) EXPECT_TRUE(page.count(o)) << "--help lists " << o << ", the page does not";
    for (const std::string &o : page) EXPECT_TRUE(help.count(o)) << "the page documents " << o << ", --help does not";
}

// The first word of each entry of --help's CABLE list, as typed before its
// value: "parport", "ppdev:", "openocd", "ftdi".
std::vector<std::string> help_cables() {
    std::string help = help_of(FLASHBOX_BINARY);
    size_t from = help.find("\nCABLE:\n");
    EXPECT_NE(from, std::string::npos) << help;
    std::istringstream lines(help.substr(from + 8, help.find("\n\n", from + 8) - from - 8));
    std::vector<std::string> cables;
    std::regex entry("^  ([a-z]+:?)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, entry)) cables.push_back(m[1]);
    }
    return cables;
}

TEST(DocsAgree, TheReadmeAndThePageListEveryCableOfTheHelp) {
    std::vector<std::string> cables = help_cables();
    ASSERT_GE(cables.size(), 7u);
    std::string readme = read_file(SOURCE + "/README.md");
    size_t table = readme.find("| CABLE | what it reaches |");
    ASSERT_NE(table, std::string::npos);
    std::string rows = readme.substr(table, readme.find("\n\n", table) - table);
    std::string page = man_words();
    size_t section = page.find("\n.SH CABLES\n");
    ASSERT_NE(section, std::string::npos);
    std::string cables_section = page.substr(section, page.find("\n.SH ", section + 1) - section);
    for (const std::string &c : cables) {
        EXPECT_NE(rows.find("\n| `" + c), std::string::npos) << "the README's cable table lacks " << c;
        std::regex entry("\n\\.(B|BI|BR) " + c);
        EXPECT_TRUE(std::regex_search(cables_section, entry)) << "the page's CABLES lack " << c;
    }
}

// Which cables take --trace, as flashbox decides it before it opens one
// (these cables either refuse it on the command line or fail to open).
struct TraceCase {
    const char *cable;   // as the docs name it
    const char *example; // an argument that never reaches real hardware
};
const TraceCase TRACE_CASES[] = {
    {"ppdev:", "ppdev:/nonexistent/parport9"},
    {"sim:", "sim:FLASH"},
    {"remote:", "remote:127.0.0.1:1"},
    {"openocd", "openocd:127.0.0.1:1"},
    {"ftdi", "ftdi:ffff:ffff"},
};

TEST(DocsAgree, TheCablesThatRefuseATraceAreTheOnesTheDocsName) {
    std::string readme = read_file(SOURCE + "/README.md");
    size_t at = readme.find("`--trace FILE.vcd` works with");
    ASSERT_NE(at, std::string::npos);
    std::string sentence = readme.substr(at, readme.find('.', at + 20) - at);
    replace_all(sentence, "\n", " ");
    size_t split = sentence.find(';');
    ASSERT_NE(split, std::string::npos) << sentence;
    std::string page = man_words();
    size_t trace = page.find("\n.BI --trace ");
    ASSERT_NE(trace, std::string::npos);
    std::string paragraph = page.substr(trace, page.find("\n.TP", trace + 1) - trace);
    size_t refused_from = paragraph.find("\nwith\n");
    ASSERT_NE(refused_from, std::string::npos) << paragraph;
    for (const TraceCase &c : TRACE_CASES) {
        TempDir dir;
        std::string cable = c.example;
        replace_all(cable, "FLASH", dir.file("flash.bin"));
        RunResult r = run_flashbox({"--cable", cable, "--trace", dir.file("t.vcd"), "info"});
        bool refused = r.status == 2 && r.err.find("--trace no sirve con --cable") != std::string::npos;
        std::string quoted = std::string("`") + c.cable + "`";
        ASSERT_NE(sentence.find(quoted), std::string::npos) << c.cable << " in the README: " << sentence;
        EXPECT_EQ(sentence.find(quoted) > split, refused) << c.cable << " in the README: " << sentence;
        std::regex named(std::string("\n\\.[A-Z]+ [(]? ?") + c.cable + "[ ,;)]*\n");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(paragraph, m, named)) << c.cable << " in the page: " << paragraph;
        EXPECT_EQ(static_cast<size_t>(m.position(0)) > refused_from, refused) << c.cable << ": " << paragraph;
    }
}

// Status 3 has the same causes wherever it is explained.
TEST(DocsAgree, EveryTextOfStatusThreeNamesItsCauses) {
    std::string help = help_of(FLASHBOX_BINARY);
    std::string page = man_words();
    std::string readme = read_file(SOURCE + "/README.md");
    size_t h = help.find(" 3 la flash");
    size_t p = page.find("\n.B 3\n", page.find("\n.SH EXIT STATUS"));
    size_t r = readme.find("\n| 3 | a command for scripts");
    ASSERT_TRUE(h != std::string::npos && p != std::string::npos && r != std::string::npos);
    struct Text {
        const char *where;
        std::string text;
        std::vector<const char *> causes;
    };
    const Text texts[] = {
        {"--help", help.substr(h, help.find('.', h) - h), {"verify", "programa", "FFFF", "Intel", "bufer"}},
        {"the page", page.substr(p, page.find("\n.TP", p + 1) - p), {"verify", "program", "erase", "Intel", "write-buffer"}},
        {"the README", readme.substr(r, readme.find('\n', r + 1) - r), {"verify", "program", "erased", "Intel", "write-buffer"}},
    };
    for (const Text &t : texts)
        for (const char *cause : t.causes) EXPECT_NE(t.text.find(cause), std::string::npos) << t.where << ": " << t.text;
}

TEST(DocsAgree, TheVersionIsTheProjectsOwn) {
    RunResult r = run_program({FLASHBOX_BINARY, "--version"});
    EXPECT_EQ(r.out, std::string("flashbox ") + FLASHBOX_PROJECT_VERSION + "\n");
    std::string cmake = read_file(SOURCE + "/CMakeLists.txt");
    EXPECT_NE(cmake.find(std::string("project(flashbox VERSION ") + FLASHBOX_PROJECT_VERSION), std::string::npos);
    EXPECT_EQ(read_file(SOURCE + "/console/version.cpp").find(FLASHBOX_PROJECT_VERSION), std::string::npos)
        << "the version is written in project() alone";
}

// The README names the listing options the help and the page have.
TEST(DocsAgree, TheReadmeNamesTheListingOptions) {
    std::string readme = read_file(SOURCE + "/README.md");
    for (const char *o : {"--list-layouts", "--list-parts", "--log"})
        EXPECT_NE(readme.find(std::string("`") + o), std::string::npos) << o;
}

} // namespace
