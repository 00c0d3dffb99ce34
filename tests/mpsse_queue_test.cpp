// The ftdi cable's queue of MPSSE commands against the emulated engine with
// the L64108's TAP on its pins: the captured bits land where the caller
// asked, every scan in one write; waits are exactly the cycles asked for,
// in Run-Test/Idle; GPIO bytes go out as AN_108 orders them.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/ftdi_options.h"
#include "adapters/mpsse_queue.h"
#include "sim/receiver.h"
#include "usbsim/mpsse_engine.h"

namespace {

constexpr uint32_t IDCODE = 0x6139D06D;
constexpr uint8_t IR_IDCODE = 0b101, IR_BYPASS = 0b111;

class QueueOnTheTap : public ::testing::Test {
  protected:
    void SetUp() override {
        receiver.configure(SimOptions{});
        engine.attach(&receiver, TrstWiring{});
        engine.reset();
        engine.set_bitmode(0x02, 0x0B);
        queue.gpio(0x0008, 0x000B);
        queue.set_at_reset(true);
    }
    // The queue out in one write, its answers back.
    void run() {
        engine.write(queue.bytes().data(), queue.bytes().size());
        std::vector<uint8_t> answer(engine.host_bound().begin(), engine.host_bound().end());
        engine.host_bound().clear();
        ASSERT_EQ(answer.size(), queue.answer_bytes());
        queue.deliver(answer.data());
    }

    Receiver receiver;
    MpsseEngine engine;
    MpsseQueue queue;
};

uint32_t word_of(const std::vector<uint8_t> &bits) {
    uint32_t v = 0;
    for (size_t i = 0; i < bits.size(); ++i) v |= static_cast<uint32_t>(bits[i] & 1) << i;
    return v;
}

TEST_F(QueueOnTheTap, CapturesEveryBitOfAScan) {
    const std::vector<uint8_t> zeros(32, 0);
    std::vector<uint8_t> tdo(32, 9);
    queue.tap_reset();
    queue.ir_scan(IR_IDCODE, 3);
    queue.dr_scan(zeros.data(), 32, tdo.data(), nullptr, 0);
    run();
    EXPECT_EQ(word_of(tdo), IDCODE);
    EXPECT_EQ(receiver.tap_state(), TapState::run_test_idle);
}

// Only the cells asked for, each in its own slot, from two scans of one write.
TEST_F(QueueOnTheTap, PutsEachCapturedCellInItsSlot) {
    const std::vector<uint8_t> zeros(32, 0);
    const uint16_t cells[] = {31, 0, 30, 4, 20, 12};
    const uint16_t later[] = {2, 1};
    std::vector<uint8_t> first(6, 9), second(2, 9);
    queue.tap_reset();
    queue.ir_scan(IR_IDCODE, 3);
    queue.dr_scan(zeros.data(), 32, first.data(), cells, 6);
    queue.dr_scan(zeros.data(), 32, second.data(), later, 2);
    run();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(first[i], (IDCODE >> cells[i]) & 1) << "cell " << cells[i];
    for (int i = 0; i < 2; ++i) EXPECT_EQ(second[i], (IDCODE >> later[i]) & 1) << "cell " << later[i];
}

// BYPASS: a 0 captured, then TDI one clock late. The pattern has a last bit
// that differs from the one before it, so it must go out with the TMS 1.
TEST_F(QueueOnTheTap, ShiftsTdiThroughBypass) {
    const std::vector<uint8_t> pattern = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1};
    std::vector<uint8_t> tdo(pattern.size(), 9);
    queue.tap_reset();
    queue.ir_scan(IR_BYPASS, 3);
    queue.dr_scan(pattern.data(), static_cast<int>(pattern.size()), tdo.data(), nullptr, 0);
    run();
    EXPECT_EQ(tdo[0], 0);
    for (size_t i = 1; i < pattern.size(); ++i) EXPECT_EQ(tdo[i], pattern[i - 1]) << "bit " << i;
    EXPECT_EQ(receiver.instruction(), Receiver::INSTRUCTION_BYPASS);
}

TEST_F(QueueOnTheTap, LoadsEachInstructionWithItsLastBit) {
    for (uint8_t code : {0b000, 0b001, 0b010, 0b011, 0b100, 0b101, 0b110, 0b111}) {
        queue.ir_scan(code, 3);
        run();
        EXPECT_EQ(receiver.instruction(), code);
        queue.set_at_reset(false);
    }
}

// Waits: exactly the cycles asked for, all in Run-Test/Idle.
TEST_F(QueueOnTheTap, IdlesTheCyclesAskedFor) {
    queue.tap_reset();
    queue.ir_scan(IR_IDCODE, 3);
    run();
    for (int cycles : {1, 7, 8, 30, 9, 600}) {
        const uint64_t before = engine.counters().tck;
        queue.idle(cycles);
        run();
        EXPECT_EQ(engine.counters().tck - before, static_cast<uint64_t>(cycles));
        EXPECT_EQ(receiver.tap_state(), TapState::run_test_idle);
    }
}

TEST(MpsseQueueGpio, SetsTheLowThenTheHighByte) {
    MpsseQueue q;
    q.gpio(0x0908, 0x0B1B);
    EXPECT_EQ(q.bytes(), (std::vector<uint8_t>{0x80, 0x08, 0x1B, 0x82, 0x09, 0x0B}));
}

// The divisor for a clock: 60 MHz / ((1 + divisor) x 2), never above the
// clock asked for.
struct DivisorCase {
    uint32_t asked_hz;
    uint16_t divisor;
    uint32_t clock_hz;
};
class MpsseDivisor : public ::testing::TestWithParam<DivisorCase> {};

TEST_P(MpsseDivisor, GivesTheFastestClockNotAboveTheOneAsked) {
    EXPECT_EQ(mpsse_divisor_for(GetParam().asked_hz), GetParam().divisor);
    EXPECT_EQ(mpsse_clock_hz(GetParam().divisor), GetParam().clock_hz);
}

INSTANTIATE_TEST_SUITE_P(Clocks, MpsseDivisor,
                         ::testing::Values(DivisorCase{30000000, 0, 30000000}, DivisorCase{20000000, 1, 15000000},
                                           DivisorCase{15000000, 1, 15000000}, DivisorCase{7000000, 4, 6000000},
                                           DivisorCase{1000000, 29, 1000000}, DivisorCase{999999, 30, 967741},
                                           DivisorCase{458, 65502, 457}));

} // namespace
