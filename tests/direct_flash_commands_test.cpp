// Menu keys 1, 2, 5 and 6 against the simulated receiver, through the menu
// loop: one stream of keys and typed lines in, the whole console out.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "jtag/line_test.h"
#include "cable/tck.h"
#include "console/menu.h"
#include "tests/console_texts.h"
#include "tests/sim_fixture.h"

// Internal linkage, but in the namespace of SimBusWrite, where the vector
// comparison finds them.
static bool operator==(const SimBusWrite &a, const SimBusWrite &b) {
    return a.word_address == b.word_address && a.data == b.data;
}
[[maybe_unused]] static void PrintTo(const SimBusWrite &w, std::ostream *os) {
    *os << std::hex << "{" << w.word_address << ": " << w.data << "}";
}

namespace {

using namespace console_texts;

const std::string FATAL_END = "\n\n" + FATAL_TAIL;


const std::string ERASE_PROMPT = "\n\nBorrar un sector de la flash\nNumero del sector de 0 a 15 : ";
const std::string ERASE_REFUSED = "\nDebes introducir un sector entre 0 y 15\n\n";

// The reset command: 0xF0 at word 0x600000, whose address bits above A18
// do not reach the flash.
const SimBusWrite RESET_WRITE{0x00000, 0xF0};

class FlashMenu : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        init_line_test_levels();
    }
    int run(const std::string &input) {
        con.input = input;
        return status_of([] { run_menu_session(); });
    }
    // Marks the eight words the quick view shows of each sector n: the first
    // four n A00..n A03, the last four n F00..n F03.
    void mark_sector_ends() {
        for (uint32_t n = 0; n < 16; ++n)
            for (uint32_t i = 0; i < 4; ++i) {
                set_flash_word(n * 0x8000 + i, static_cast<uint16_t>(n * 0x1000 + 0x0A00 + i));
                set_flash_word(n * 0x8000 + 0x7FFC + i, static_cast<uint16_t>(n * 0x1000 + 0x0F00 + i));
            }
    }
};

const std::string QUICK_VIEW_OF_MARKS = "\ns: 0 a:BFC00000 d:0A00 0A01 0A02 0A03 f:0F00 0F01 0F02 0F03 "
                                        "\ns: 1 a:BFC10000 d:1A00 1A01 1A02 1A03 f:1F00 1F01 1F02 1F03 "
                                        "\ns: 2 a:BFC20000 d:2A00 2A01 2A02 2A03 f:2F00 2F01 2F02 2F03 "
                                        "\ns: 3 a:BFC30000 d:3A00 3A01 3A02 3A03 f:3F00 3F01 3F02 3F03 "
                                        "\ns: 4 a:BFC40000 d:4A00 4A01 4A02 4A03 f:4F00 4F01 4F02 4F03 "
                                        "\ns: 5 a:BFC50000 d:5A00 5A01 5A02 5A03 f:5F00 5F01 5F02 5F03 "
                                        "\ns: 6 a:BFC60000 d:6A00 6A01 6A02 6A03 f:6F00 6F01 6F02 6F03 "
                                        "\ns: 7 a:BFC70000 d:7A00 7A01 7A02 7A03 f:7F00 7F01 7F02 7F03 "
                                        "\ns: 8 a:BFC80000 d:8A00 8A01 8A02 8A03 f:8F00 8F01 8F02 8F03 "
                                        "\ns: 9 a:BFC90000 d:9A00 9A01 9A02 9A03 f:9F00 9F01 9F02 9F03 "
                                        "\ns:10 a:BFCA0000 d:AA00 AA01 AA02 AA03 f:AF00 AF01 AF02 AF03 "
                                        "\ns:11 a:BFCB0000 d:BA00 BA01 BA02 BA03 f:BF00 BF01 BF02 BF03 "
                                        "\ns:12 a:BFCC0000 d:CA00 CA01 CA02 CA03 f:CF00 CF01 CF02 CF03 "
                                        "\ns:13 a:BFCD0000 d:DA00 DA01 DA02 DA03 f:DF00 DF01 DF02 DF03 "
                                        "\ns:14 a:BFCE0000 d:EA00 EA01 EA02 EA03 f:EF00 EF01 EF02 EF03 "
                                        "\ns:15 a:BFCF0000 d:FA00 FA01 FA02 FA03 f:FF00 FF01 FF02 FF03 "
                                        "\n\n";

// ---- Key 6: quick view ----------------------------------------------------

TEST_F(FlashMenu, QuickViewShowsBothEndsOfEverySector) {
    mark_sector_ends();
    EXPECT_EQ(run("60k"), -1);
    EXPECT_EQ(con.output, BANNER + MENU + IDENT_OK + QUICK_VIEW_OF_MARKS + MENU + FAREWELL);
    EXPECT_EQ(bus_writes(), (std::vector<SimBusWrite>{RESET_WRITE})) << "the view only reads";
    EXPECT_EQ(faults(), std::vector<std::string>{});
}

// ---- Key 2: CFI query -----------------------------------------------------

TEST_F(FlashMenu, QueryPassesAndTheNextViewShowsTheContents) {
    mark_sector_ends();
    EXPECT_EQ(run("260k"), -1);
    EXPECT_EQ(con.output,
              BANNER + MENU + IDENT_OK + "Lectura QRY: OK\n" + MENU + IDENT_OK + QUICK_VIEW_OF_MARKS + MENU + FAREWELL);
    // The query command alone, no reset after its reads: the flash is left
    // answering query data until the view's preparation resets it.
    EXPECT_EQ(bus_writes(), (std::vector<SimBusWrite>{{0x55, 0x98}, RESET_WRITE}));
    EXPECT_EQ(faults(), std::vector<std::string>{});
}

struct QueryFailure {
    const char *name;
    std::vector<std::pair<uint32_t, uint16_t>> cfi; // words the flash answers instead
    std::string lines;
};
void PrintTo(const QueryFailure &q, std::ostream *os) { *os << q.name; }

class QueryFails : public FlashMenu, public ::testing::WithParamInterface<QueryFailure> {};

TEST_P(QueryFails, ShowsEveryBadWordAndStops) {
    for (auto [address, value] : GetParam().cfi) set_cfi_word(address, value);
    EXPECT_EQ(run("2k0k"), 1);
    EXPECT_EQ(con.output, BANNER + MENU + IDENT_OK + GetParam().lines + FATAL_END);
    EXPECT_EQ(con.position, 2u) << "one key after the message, then the end";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, QueryFails,
    ::testing::Values(
        // Only the low byte is right: the whole word counts.
        QueryFailure{"UpperByteSet", {{0x10, 0x0151}}, "Error de lectura de flash Q: 0151\n"},
        // A wrong Q does not stop the reading of R and Y.
        QueryFailure{"QAndY", {{0x10, 0x0151}, {0x12, 0x0000}},
                     "Error de lectura de flash Q: 0151\nError de lectura de flash Y: 0000\n"},
        QueryFailure{"ROnly", {{0x11, 0x5200}}, "Error de lectura de flash R: 5200\n"}),
    [](const auto &info) { return std::string(info.param.name); });

class TdoHigh : public FlashMenu {
    std::string sim_options() const override { return "tdo=high"; }
};

TEST_F(TdoHigh, QueryShowsFfffForQRAndYThenStops) {
    EXPECT_EQ(run("2k"), 1);
    EXPECT_EQ(con.output, BANNER + MENU + IDENT_ALL_ONES +
                              "Error de lectura de flash Q: FFFF\n"
                              "Error de lectura de flash R: FFFF\n"
                              "Error de lectura de flash Y: FFFF\n" +
                              FATAL_END);
}

// ---- Key 5: sector erase --------------------------------------------------

struct EraseEntry {
    const char *name;
    const char *line; // typed, without its Enter
    int sector;       // erased, or -1 when refused
    const char *shown; // the erase's own line
};
void PrintTo(const EraseEntry &e, std::ostream *os) { *os << e.name; }

class EraseSector : public FlashMenu, public ::testing::WithParamInterface<EraseEntry> {};

TEST_P(EraseSector, ErasesTheNamedSectorOnly) {
    const EraseEntry &e = GetParam();
    for (uint32_t n = 0; n < 16; ++n) {
        set_flash_word(n * 0x8000, 0x1234);
        set_flash_word(n * 0x8000 + 0x7FFF, 0x5678);
    }
    EXPECT_EQ(run(std::string("5") + e.line + "\n0k"), -1);

    std::vector<SimBusWrite> writes{RESET_WRITE};
    std::string reply = ERASE_REFUSED;
    if (e.sector >= 0) {
        uint32_t first = static_cast<uint32_t>(e.sector) * 0x8000;
        writes.insert(writes.end(),
                      {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x80}, {0x555, 0xAA}, {0x2AA, 0x55}, {first, 0x30}});
        reply = std::string("\n") + e.shown + "\n\n";
    }
    EXPECT_EQ(con.output, BANNER + MENU + IDENT_OK + ERASE_PROMPT + reply + MENU + FAREWELL);
    EXPECT_EQ(bus_writes(), writes);
    for (int n = 0; n < 16; ++n) {
        uint32_t first = static_cast<uint32_t>(n) * 0x8000;
        bool erased = n == e.sector;
        EXPECT_EQ(flash_word(first), erased ? 0xFFFF : 0x1234) << "sector " << n;
        EXPECT_EQ(flash_word(first + 0x7FFF), erased ? 0xFFFF : 0x5678) << "sector " << n;
    }
    EXPECT_EQ(faults(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EraseSector,
    ::testing::Values(EraseEntry{"First", "0", 0, "Borrando el sector:   0 direccion: BFC00000 ok\n"},
                      EraseEntry{"Last", "15", 15, "Borrando el sector:  15 direccion: BFCF0000 ok\n"},
                      // Blanks around the number and one plus sign before it.
                      EraseEntry{"LeadingBlank", " 7", 7, "Borrando el sector:   7 direccion: BFC70000 ok\n"},
                      EraseEntry{"TrailingBlanks", "7 \t", 7, "Borrando el sector:   7 direccion: BFC70000 ok\n"},
                      EraseEntry{"BlanksAround", "\t 12  ", 12, "Borrando el sector:  12 direccion: BFCC0000 ok\n"},
                      EraseEntry{"PlusSign", "+7", 7, "Borrando el sector:   7 direccion: BFC70000 ok\n"},
                      EraseEntry{"LeadingZeros", "007", 7, "Borrando el sector:   7 direccion: BFC70000 ok\n"},
                      // Not wholly a decimal number: the leading digits alone
                      // would pick a sector ("0x3" the boot sector).
                      EraseEntry{"HexadecimalPrefix", "0x3", -1, nullptr},
                      EraseEntry{"CommaList", "1,2", -1, nullptr},
                      EraseEntry{"DigitThenLetter", "3a", -1, nullptr},
                      EraseEntry{"DigitsThenLetters", "7abc", -1, nullptr},
                      EraseEntry{"TwoNumbers", "3 4", -1, nullptr},
                      EraseEntry{"DecimalPoint", "3.0", -1, nullptr},
                      EraseEntry{"BlankAfterThePlus", "+ 7", -1, nullptr},
                      EraseEntry{"PlusAfterTheDigits", "7+", -1, nullptr},
                      EraseEntry{"TwoPlusSigns", "++7", -1, nullptr},
                      EraseEntry{"MinusAfterTheDigit", "7-", -1, nullptr},
                      EraseEntry{"Sixteen", "16", -1, nullptr}, EraseEntry{"MinusOne", "-1", -1, nullptr},
                      // Wraps round to 1 when parsed.
                      EraseEntry{"MinusWrapsToOne", "-4294967295", -1, nullptr},
                      // Each would parse as 0 and erase the boot sector.
                      EraseEntry{"Empty", "", -1, nullptr}, EraseEntry{"LettersOnly", "abc", -1, nullptr},
                      EraseEntry{"LettersBeforeDigits", "abc7", -1, nullptr},
                      EraseEntry{"PastThirtyTwoBits", "4294967296", -1, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Key 1: cable line test -----------------------------------------------

const std::string LINE_TITLE = "\nTest de la interface\n";
const std::string ASK_TMS = "Conecta TMS a DTO y presiona una tecla\n";
const std::string ASK_TCK = "Conecta TCK a DTO y presiona una tecla\n";
const std::string ASK_TDI = "Conecta TDI a DTO y presiona una tecla\n";
const std::string ASK_TRST = "Conecta TRST a DTO y presiona una tecla\n";

struct Levels {
    int tms, tck, tdi, trst;
    bool operator==(const Levels &) const = default;
};
void PrintTo(const Levels &l, std::ostream *os) {
    *os << "TMS " << l.tms << " TCK " << l.tck << " TDI " << l.tdi << " TRST " << l.trst;
}

struct LineWiring {
    const char *options;
    const char *tms, *tck, *tdi, *trst; // each line's verdict
    Levels after;
};
void PrintTo(const LineWiring &w, std::ostream *os) { *os << w.options; }

class LineTestOnSim : public FlashMenu, public ::testing::WithParamInterface<LineWiring> {
    std::string sim_options() const override { return GetParam().options; }
};

TEST_P(LineTestOnSim, ReportsEachLineAsTdoShowsIt) {
    const LineWiring &w = GetParam();
    EXPECT_EQ(run("1abcd0k"), -1);
    EXPECT_EQ(con.output, BANNER + MENU + LINE_TITLE + ASK_TMS + w.tms + ASK_TCK + w.tck + ASK_TDI + w.tdi + ASK_TRST +
                              w.trst + MENU + FAREWELL);
    EXPECT_EQ((Levels{test_tms_level, test_tck_level, test_tdi_level, trst_level}), w.after);
}

INSTANTIATE_TEST_SUITE_P(
    Wiring, LineTestOnSim,
    ::testing::Values(
        // The looped line passes and stays high; TDO then follows it. TRST
        // is released at the end, whatever its check found.
        LineWiring{"loop=TMS", "TMS : ok\n", "TCK : no ok\n", "TDI : no ok\n", "TRST: no ok\n", Levels{1, 0, 0, 1}},
        // TCK and TDI start high, so each of them fails TMS's low check.
        LineWiring{"loop=TCK", "TMS : non ok\n", "TCK : ok\n", "TDI : no ok\n", "TRST: no ok\n", Levels{0, 1, 0, 1}},
        LineWiring{"loop=TDI", "TMS : non ok\n", "TCK : no ok\n", "TDI : ok\n", "TRST: no ok\n", Levels{0, 0, 1, 1}},
        LineWiring{"loop=TRST", "TMS : non ok\n", "TCK : no ok\n", "TDI : no ok\n", "TRST: ok\n", Levels{0, 0, 0, 1}},
        LineWiring{"tdo=high", "TMS : non ok\n", "TCK : no ok\n", "TDI : no ok\n", "TRST: no ok\n", Levels{0, 0, 0, 1}},
        LineWiring{"tdo=low", "TMS : no ok\n", "TCK : no ok\n", "TDI : no ok\n", "TRST: no ok\n", Levels{1, 1, 1, 1}}),
    [](const auto &info) {
        std::string name = info.param.options;
        for (char &c : name)
            if (c == '=') c = '_';
        return name;
    });

// Nothing looped: TDO is the target's and reads high outside a shift, so
// every low check fails, TRST's among them. The test still ends with TRST
// released: the next commands find the device ID and the flash.
class LineTestThenCommand : public FlashMenu, public ::testing::WithParamInterface<const char *> {};

TEST_P(LineTestThenCommand, FindsTheTargetAfterEveryLineFailed) {
    mark_sector_ends();
    EXPECT_EQ(run(std::string("1abcd") + GetParam() + "0k"), -1);
    const std::string failed_test = LINE_TITLE + ASK_TMS + "TMS : non ok\n" + ASK_TCK + "TCK : no ok\n" + ASK_TDI +
                                    "TDI : no ok\n" + ASK_TRST + "TRST: no ok\n";
    const std::string command = GetParam()[0] == '2' ? "Lectura QRY: OK\n" : QUICK_VIEW_OF_MARKS;
    EXPECT_EQ(con.output, BANNER + MENU + failed_test + MENU + IDENT_OK + command + MENU + FAREWELL);
    EXPECT_EQ(trst_level, 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, LineTestThenCommand, ::testing::Values("2", "6"),
                         [](const auto &info) { return std::string(info.param[0] == '2' ? "DialogTest" : "QuickView"); });

} // namespace
