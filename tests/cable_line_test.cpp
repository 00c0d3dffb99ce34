// The cable line test at the port: the bytes on the data register, the status
// reads, and how they interleave with the prompts and the keys.
#include <cstdio>
#include <ostream>
#include <string>

#include "jtag/line_test.h"
#include "cable/lpt.h"
#include "cable/tck.h"
#include "host/console_io.h"
#include "cable/port.h"
#include "tests/console_texts.h"
#include "tests/test_support.h"

namespace {

// One transcript of everything in the order it happened: console text as
// printed, "[K]" for each key taken, "[Wxx]" for each data-register write and
// "[R]" for each status read. TDO is either stuck or wired to one output line.
struct LoopedCable {
    std::string log;
    uint8_t tdo_line = 0; // data bit looped to TDO; 0 for a stuck TDO
    bool tdo_stuck_high = false;
    uint8_t last_write = 0;
    ConsoleBackend inner{};
};

void cable_write(void *ctx, uint8_t value) {
    auto *c = static_cast<LoopedCable *>(ctx);
    char text[8];
    std::snprintf(text, sizeof text, "[W%02X]", value);
    c->log += text;
    c->last_write = value;
}

uint8_t cable_read(void *ctx) {
    auto *c = static_cast<LoopedCable *>(ctx);
    c->log += "[R]";
    bool tdo = c->tdo_line ? (c->last_write & c->tdo_line) != 0 : c->tdo_stuck_high;
    // The other status bits float high on a real port; TDO must be picked out.
    return static_cast<uint8_t>(tdo ? 0xFF : 0xFF & ~LPT_STATUS_TDO);
}

int logged_key(void *ctx, int timeout_ms) {
    auto *c = static_cast<LoopedCable *>(ctx);
    int k = c->inner.key_byte(c->inner.ctx, timeout_ms);
    if (k >= 0) c->log += "[K]";
    return k;
}

int logged_line_byte(void *ctx) {
    auto *c = static_cast<LoopedCable *>(ctx);
    return c->inner.line_byte(c->inner.ctx);
}

void logged_write(void *ctx, const char *text, size_t length) {
    auto *c = static_cast<LoopedCable *>(ctx);
    c->log.append(text, length);
    c->inner.write(c->inner.ctx, text, length);
}

const std::string TITLE = "\nTest de la interface\n";
const std::string ASK_TMS = "Conecta TMS a DTO y presiona una tecla\n[K]";
const std::string ASK_TCK = "Conecta TCK a DTO y presiona una tecla\n[K]";
const std::string ASK_TDI = "Conecta TDI a DTO y presiona una tecla\n[K]";
const std::string ASK_TRST = "Conecta TRST a DTO y presiona una tecla\n[K]";

struct Levels {
    int tms, tck, tdi, trst;
    bool operator==(const Levels &) const = default;
};

class LineTest : public CableFixture {
  protected:
    void SetUp() override {
        CableFixture::SetUp();
        init_line_test_levels();
        cable.inner = console;
        port = PortBackend{cable_write, cable_read, &cable};
        console = ConsoleBackend{logged_key, logged_line_byte, logged_write, &cable};
        con.input = "abcdefgh";
    }
    Levels levels() const { return Levels{test_tms_level, test_tck_level, test_tdi_level, trst_level}; }
    LoopedCable cable;
};

struct LineCase {
    const char *name;
    uint8_t tdo_line;
    bool stuck_high;
    std::string transcript;
    Levels after;
};
void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class LineTestCases : public LineTest, public ::testing::WithParamInterface<LineCase> {};

// Expected bytes: bit 0 TMS, bit 1 TCK, bit 2 TDI, bit 3 TRST. At the first
// run TCK and TDI are high and TRST is released.
TEST_P(LineTestCases, DrivesEachLineAndReportsWhatTdoShowed) {
    const LineCase &c = GetParam();
    cable.tdo_line = c.tdo_line;
    cable.tdo_stuck_high = c.stuck_high;
    cable_line_test();
    EXPECT_EQ(cable.log, c.transcript);
    EXPECT_EQ(levels(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Wiring, LineTestCases,
    ::testing::Values(
        // Every low check fails, so no line is ever driven high.
        LineCase{"TdoStuckHigh", 0, true,
                 TITLE + ASK_TMS + "[W0E][R]TMS : non ok\n" + ASK_TCK + "[W0C][R]TCK : no ok\n" + ASK_TDI +
                     "[W08][R]TDI : no ok\n" + ASK_TRST + "[W00][R]TRST: no ok\n[W08]",
                 Levels{0, 0, 0, 1}},
        // Every low check passes and every high check fails.
        LineCase{"TdoStuckLow", 0, false,
                 TITLE + ASK_TMS + "[W0E][R][W0F][R]TMS : no ok\n" + ASK_TCK + "[W0D][R][W0F][R]TCK : no ok\n" +
                     ASK_TDI + "[W0B][R][W0F][R]TDI : no ok\n" + ASK_TRST + "[W07][R][W0F][R]TRST: no ok\n",
                 Levels{1, 1, 1, 1}},
        // TMS passes and stays high, so TDO is high at every later low check.
        LineCase{"TmsLooped", LPT_TMS, false,
                 TITLE + ASK_TMS + "[W0E][R][W0F][R]TMS : ok\n" + ASK_TCK + "[W0D][R]TCK : no ok\n" + ASK_TDI +
                     "[W09][R]TDI : no ok\n" + ASK_TRST + "[W01][R]TRST: no ok\n[W09]",
                 Levels{1, 0, 0, 1}},
        LineCase{"TckLooped", LPT_TCK, false,
                 TITLE + ASK_TMS + "[W0E][R]TMS : non ok\n" + ASK_TCK + "[W0C][R][W0E][R]TCK : ok\n" + ASK_TDI +
                     "[W0A][R]TDI : no ok\n" + ASK_TRST + "[W02][R]TRST: no ok\n[W0A]",
                 Levels{0, 1, 0, 1}},
        LineCase{"TdiLooped", LPT_TDI, false,
                 TITLE + ASK_TMS + "[W0E][R]TMS : non ok\n" + ASK_TCK + "[W0C][R]TCK : no ok\n" + ASK_TDI +
                     "[W08][R][W0C][R]TDI : ok\n" + ASK_TRST + "[W04][R]TRST: no ok\n[W0C]",
                 Levels{0, 0, 1, 1}},
        LineCase{"TrstLooped", LPT_TRST, false,
                 TITLE + ASK_TMS + "[W0E][R]TMS : non ok\n" + ASK_TCK + "[W0C][R]TCK : no ok\n" + ASK_TDI +
                     "[W08][R]TDI : no ok\n" + ASK_TRST + "[W00][R][W08][R]TRST: ok\n",
                 Levels{0, 0, 0, 1}}),
    [](const auto &info) { return std::string(info.param.name); });

// The user moves the loop from line to line: each line passes in its turn.
struct LoopEachLineInTurn {
    static int key(void *ctx, int timeout_ms) {
        auto *c = static_cast<LoopedCable *>(ctx);
        static const uint8_t ORDER[] = {LPT_TMS, LPT_TCK, LPT_TDI, LPT_TRST};
        int k = logged_key(ctx, timeout_ms);
        if (k >= 0 && k - 'a' < 4) c->tdo_line = ORDER[k - 'a'];
        return k;
    }
};

TEST_F(LineTest, EachLineLoopedInItsTurnPasses) {
    console.key_byte = LoopEachLineInTurn::key;
    con.input = "abcd";
    cable_line_test();
    EXPECT_EQ(cable.log, TITLE + ASK_TMS + "[W0E][R][W0F][R]TMS : ok\n" + ASK_TCK + "[W0D][R][W0F][R]TCK : ok\n" +
                             ASK_TDI + "[W0B][R][W0F][R]TDI : ok\n" + ASK_TRST + "[W07][R][W0F][R]TRST: ok\n");
    EXPECT_EQ(levels(), (Levels{1, 1, 1, 1}));
}

TEST_F(LineTest, LevelsCarryIntoTheNextRun) {
    cable.tdo_stuck_high = true;
    cable_line_test();
    cable.log.clear();
    cable.tdo_stuck_high = false;
    cable_line_test();
    // TCK and TDI are still low from the first run when TMS is checked;
    // TRST was released when that run ended.
    EXPECT_EQ(cable.log, TITLE + ASK_TMS + "[W08][R][W09][R]TMS : no ok\n" + ASK_TCK + "[W09][R][W0B][R]TCK : no ok\n" +
                             ASK_TDI + "[W0B][R][W0F][R]TDI : no ok\n" + ASK_TRST + "[W07][R][W0F][R]TRST: no ok\n");
    EXPECT_EQ(levels(), (Levels{1, 1, 1, 1}));
}

// A failed TRST check would hold the target's TAP in reset for every later
// command (no device ID); the test ends with TRST high, and so do the cycles
// after it.
TEST_F(LineTest, AFailedTrstCheckLeavesTrstHighInLaterCycles) {
    cable.tdo_stuck_high = true;
    cable_line_test();
    cable.log.clear();
    tck_cycle(1, 1, 0);
    EXPECT_EQ(cable.log, "[W0D][W0F]") << "TRST is released when the test ends";
}

TEST_F(LineTest, EndOfKeyboardStopsBeforeTheLineIsDriven) {
    con.input = "a";
    EXPECT_EQ(status_of([] { cable_line_test(); }), 1);
    EXPECT_EQ(cable.log, TITLE + ASK_TMS + "[W0E][R][W0F][R]TMS : no ok\n" + "Conecta TCK a DTO y presiona una tecla\n" +
                             console_texts::CONSOLE_LOST);
}

} // namespace
