// Number parsing, keys and typed lines as the console layer delivers them.
#include <string>
#include <vector>

#include "prompt/input.h"
#include "console/menu.h"
#include "prompt/fatal_stop.h"
#include "tests/console_texts.h"
#include "tests/test_support.h"

namespace {

struct ParseCase {
    const char *text;
    int base;
    uint32_t value;
};
void PrintTo(const ParseCase &c, std::ostream *os) { *os << '"' << c.text << "\" base " << c.base; }

class ParseUnsigned : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseUnsigned, FollowsTheLeadingNumber) {
    const ParseCase &c = GetParam();
    EXPECT_EQ(parse_unsigned(c.text, c.base), c.value) << '"' << c.text << "\" base " << c.base;
}

// Leading blanks are skipped and parsing stops at the first character that is no digit of the
// base; without digits the result is 0. Too large a number gives 0xFFFFFFFF. A minus sign negates
// modulo 2^32, so -4294967295 becomes 1. The 0x prefix counts only in base 16: in base 10, "0x10"
// stops at the x and gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, ParseUnsigned,
                         ::testing::Values(ParseCase{"", 10, 0}, ParseCase{"  12", 10, 12},
                                           ParseCase{"12abc", 10, 12}, ParseCase{"abc", 10, 0},
                                           ParseCase{"1f", 16, 31}, ParseCase{"1F", 16, 31},
                                           ParseCase{"0x1F", 16, 31}, ParseCase{"0X1f", 16, 31},
                                           ParseCase{"0x", 16, 0}, ParseCase{"0xg", 16, 0},
                                           ParseCase{"bfc10000", 16, 0xBFC10000},
                                           ParseCase{"-1", 10, 0xFFFFFFFF}, ParseCase{"+7", 10, 7},
                                           ParseCase{"4294967295", 10, 0xFFFFFFFF},
                                           ParseCase{"4294967296", 10, 0xFFFFFFFF},
                                           ParseCase{"99999999999999999999", 10, 0xFFFFFFFF},
                                           ParseCase{"-4294967295", 10, 1},
                                           ParseCase{"1FFFFFFFF", 16, 0xFFFFFFFF},
                                           ParseCase{"\t 15 16", 10, 15}, ParseCase{"0x10", 10, 0}));

struct ElapsedCase {
    int64_t seconds;
    std::string shown;
};
void PrintTo(const ElapsedCase &c, std::ostream *os) { *os << c.seconds << " s"; }

class ElapsedReport : public CableFixture, public ::testing::WithParamInterface<ElapsedCase> {};

TEST_P(ElapsedReport, SplitsMinutesAndSeconds) {
    // The start time is 1000 rather than 0, so a report that showed the clock itself instead of
    // the difference would fail.
    clock.now_s = 1000 + GetParam().seconds;
    elapsed_report(1000, "\nTiempo de carga %3.0f minutos et %2.0f segundos");
    EXPECT_EQ(con.output, "\nTiempo de carga " + GetParam().shown + " segundos");
}

// The padding comes from the widths in the format: 90 s prints as "  1" and "30". Minutes are not
// split into hours, so 3600 s shows as 60 minutes.
INSTANTIATE_TEST_SUITE_P(Cases, ElapsedReport,
                         ::testing::Values(ElapsedCase{0, "  0 minutos et  0"}, ElapsedCase{59, "  0 minutos et 59"},
                                           ElapsedCase{60, "  1 minutos et  0"}, ElapsedCase{90, "  1 minutos et 30"},
                                           ElapsedCase{3599, " 59 minutos et 59"},
                                           ElapsedCase{3600, " 60 minutos et  0"}));

struct KeyCase {
    const char *name;
    std::string input;
    // What successive read_key calls return. An extended key takes two of them, a prefix of 0xE0
    // or 0x00 and then its code, so cursor up is 0xE0, 0x48.
    std::vector<int> keys;
};
void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

class ReadKey : public CableFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ReadKey, DecodesEscapeSequencesWhole) {
    con.input = GetParam().input;
    std::vector<int> got;
    for (size_t i = 0; i < GetParam().keys.size(); ++i) got.push_back(read_key());
    EXPECT_EQ(got, GetParam().keys);
    // The loop makes just as many calls as there are expected keys, so bytes left over from a
    // sequence would go unnoticed without this check.
    EXPECT_EQ(con.position, con.input.size()) << "every byte of the sequence consumed";
}

// An unknown sequence gives no key at all, and the same call goes on to the next one: "\x1b[99~5"
// returns '5' with all six bytes used. In alt_key_swallowed the literals are split because a hex
// escape would otherwise take in the digits after it. The high byte must come back as 0xE9, not as
// a negative number.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadKey,
    ::testing::Values(KeyCase{"plain", "7a", {'7', 'a'}},
                      KeyCase{"up", "\x1b[A", {0xE0, 0x48}},
                      KeyCase{"ss3_up", "\x1bOA", {0xE0, 0x48}},
                      KeyCase{"ctrl_right", "\x1b[1;5C", {0xE0, 0x4D}},
                      KeyCase{"insert", "\x1b[2~", {0xE0, 0x52}},
                      KeyCase{"delete", "\x1b[3~", {0xE0, 0x53}},
                      KeyCase{"f1", "\x1bOP", {0x00, 0x3B}},
                      KeyCase{"f5", "\x1b[15~", {0x00, 0x3F}},
                      KeyCase{"linux_f1", "\x1b[[A", {0x00, 0x3B}},
                      KeyCase{"unknown_swallowed", "\x1b[99~5", {'5'}},
                      KeyCase{"alt_key_swallowed", "\x1b" "3" "4", {'4'}},
                      KeyCase{"lone_escape", "\x1b", {27}},
                      // Escape pressed, then a cursor key: the second ESC starts a sequence.
                      KeyCase{"escape_then_up", "\x1b\x1b[A", {27, 0xE0, 0x48}},
                      KeyCase{"high_byte", "\xe9", {0xE9}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CableFixture, YesNoTakesAPrefixedKeyWhole) {
    struct Case {
        std::string input;
        bool yes;
    };
    // Delete arrives as 0xE0, 0x53, and 0x53 is the letter S. Judging that second code by itself
    // would turn Delete into a yes.
    for (Case c : {Case{"s", true}, Case{"S", true}, Case{"n", false}, Case{"\r", false},
                   Case{"\x1b[3~", false} /* Delete: prefix then 'S' */}) {
        // The extra s stands for the answer to the next question. Reading it back below shows that
        // nothing of the first key was left behind. The position returns to 0 because the loop
        // reuses one console.
        con.input = c.input + "s";
        con.position = 0;
        EXPECT_EQ(read_yes(), c.yes) << c.input;
        EXPECT_EQ(read_key(), 's') << "the next question gets the next key";
    }
}

TEST_F(CableFixture, KeyboardGoneEndsWithStatusOne) {
    // No input is set, so the first key request already finds the keyboard ended. status_of hands
    // back the exit status, letting the test go on to check the message.
    EXPECT_EQ(status_of([] { read_key(); }), 1);
    EXPECT_EQ(con.output, console_texts::CONSOLE_LOST);
}

struct LineCase {
    const char *name;
    std::string input;
    std::string line;
    std::string output;
};
void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class ReadLine : public CableFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ReadLine, FillsTheBufferOrRefusesTheLine) {
    con.input = GetParam().input;
    read_line(number_text);
    EXPECT_EQ(std::string(number_text), GetParam().line);
    EXPECT_EQ(con.output, GetParam().output);
}

// The longest accepted line has 83 characters. One of 84 is dropped whole with an error, and the
// same call then reads the next line, "15". End of input after some characters still completes a
// line. The nul_dropped case passes its length, 9, because a string built from the bare literal
// would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLine,
    ::testing::Values(
        LineCase{"plain", "bfc10000\nnext\n", "bfc10000", ""},
        LineCase{"crlf", "12\r\n", "12", ""},
        LineCase{"nul_dropped", std::string("img\0.bin\n", 9), "img.bin", ""},
        LineCase{"empty", "\n", "", ""},
        LineCase{"last_line_without_end", "abc", "abc", ""},
        LineCase{"exactly_83", std::string(83, 'x') + "\n", std::string(83, 'x'), ""},
        LineCase{"too_long_refused_whole", std::string(84, 'x') + "\n15\n", "15",
                 "\nError, linea demasiado larga, maximo 83 caracteres\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// Differs from last_line_without_end in that not one character came before the end of input. This
// ends the program, whereas an empty line, "\n", is a valid answer.
TEST_F(CableFixture, EndOfInputAtALineEndsWithStatusOne) {
    con.input = "";
    EXPECT_EQ(status_of([] { read_line(file_name); }), 1);
    EXPECT_EQ(con.output, console_texts::CONSOLE_LOST);
}

TEST_F(CableFixture, FatalStopWaitsForAKeyAndFails) {
    con.input = "x";
    EXPECT_EQ(status_of([] { fatal_stop("\n"); }), 1);
    EXPECT_EQ(con.output, "\n\n" + console_texts::FATAL_TAIL);
    // The single key was really taken, so the stop did wait for the keyboard before ending.
    EXPECT_EQ(con.position, 1u);
}

} // namespace
