// The cable driver's port traffic, byte for byte.
#include <vector>

#include "cable/tck.h"
#include "tests/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct TckCase {
    int tdi, tms, sample, trst;
    uint8_t status;
    Bytes writes;
    bool reads;
    int result;
};
void PrintTo(const TckCase &c, std::ostream *os) {
    *os << "tdi " << c.tdi << " tms " << c.tms << " sample " << c.sample << " trst " << c.trst;
}

class TckCycle : public CableFixture, public ::testing::WithParamInterface<TckCase> {};

TEST_P(TckCycle, WritesLevelsThenRaisesTck) {
    const TckCase &c = GetParam();
    trst_level = c.trst;
    rec.status_script = {c.status};
    EXPECT_EQ(tck_cycle(c.tdi, c.tms, c.sample), c.result);
    EXPECT_EQ(rec.writes(), c.writes);
    ASSERT_EQ(rec.read_count(), c.reads ? 1u : 0u);
    if (c.reads) {
        EXPECT_TRUE(rec.accesses.front().is_read) << "the status read comes before both writes";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TckCycle,
                         ::testing::Values(
                             // TDI high, TRST high, no sample: no status read at all.
                             TckCase{1, 0, 0, 1, 0x10, {0x0C, 0x0E}, false, 0},
                             // TMS high with TRST low; TDO bit set.
                             TckCase{0, 1, 1, 0, 0x10, {0x01, 0x03}, true, 1},
                             // Only bit 4 of the status register is TDO.
                             TckCase{0, 1, 1, 0, 0xEF, {0x01, 0x03}, true, 0},
                             // Any nonzero level is high; bits 4 to 7 never set.
                             TckCase{2, 0, 0, 0, 0, {0x04, 0x06}, false, 0},
                             TckCase{-1, -1, 0, 7, 0, {0x0D, 0x0F}, false, 0},
                             TckCase{0, 0, 5, 1, 0xFF, {0x08, 0x0A}, true, 1}));

TEST_F(CableFixture, PowerUpResetPulsesTrstForOneSecond) {
    power_up_reset();
    ASSERT_EQ(rec.writes(), (Bytes{0x00, 0x02, 0x08, 0x0A}));
    EXPECT_EQ(rec.read_count(), 0u);
    EXPECT_GE(rec.accesses[2].at - rec.accesses[1].at, 1000u);
    EXPECT_LE(rec.accesses[2].at - rec.accesses[1].at, 1002u);
    // 100 ms after TRST is released, before returning.
    EXPECT_GE(clock.now_ms - rec.accesses[3].at, 100u);
    EXPECT_EQ(trst_level, 1);
}

TEST_F(CableFixture, DelayEndsAtTheDeadline) {
    struct Case {
        int32_t ms;
        uint32_t readings;
    };
    // Any negative wait, the most negative included, is over at once.
    for (Case c : {Case{0, 2}, Case{-5, 2}, Case{INT32_MIN, 2}, Case{INT32_MIN + 1, 2}, Case{10, 11}}) {
        clock.now_ms = 500;
        delay_ms(c.ms);
        EXPECT_EQ(clock.now_ms - 500, c.readings) << "delay_ms(" << c.ms << ")";
    }
}

TEST_F(CableFixture, DelaySurvivesClockWrap) {
    clock.now_ms = 0xFFFFFFF0u;
    delay_ms(0x20);
    EXPECT_EQ(clock.now_ms, 0x11u);
}

} // namespace
