// The emulated FT2232H's MPSSE engine from the host's side: command bytes
// in, answer bytes out, as FTDI's AN_108 gives them. With loopback on, TDO
// is the TDI pin (bit counts, bit order, the top-aligned answer of a bit
// read); with the simulated receiver on the pins, the L64108's TAP shows on
// which edge TDI goes out and TDO comes in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/receiver.h"
#include "usbsim/mpsse_engine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The pins as a JTAG host sets them: TCK, TDI, TMS outputs, TMS high.
const Bytes JTAG_PINS = {0x80, 0x08, 0x0B};
// Six TMS 1 to Test-Logic-Reset, then TMS 0 1 0 0 to Shift-DR (IDCODE
// selected, captured).
const Bytes TO_SHIFT_DR = {0x4B, 0x05, 0x3F, 0x4B, 0x03, 0x02};

class Engine {
  public:
    explicit Engine(bool with_target) {
        if (with_target) {
            receiver_ = std::make_unique<Receiver>();
            receiver_->configure(SimOptions{});
        }
        engine_.attach(receiver_.get(), TrstWiring{});
        engine_.reset();
        engine_.set_bitmode(0x02, 0x0B);
        send(JTAG_PINS);
    }
    void send(const Bytes &bytes) { engine_.write(bytes.data(), bytes.size()); }
    // Everything the engine holds for the host, taken.
    Bytes answer() {
        Bytes out(engine_.host_bound().begin(), engine_.host_bound().end());
        engine_.host_bound().clear();
        return out;
    }
    MpsseEngine &engine() { return engine_; }

  private:
    std::unique_ptr<Receiver> receiver_;
    MpsseEngine engine_;
};

struct LoopbackCase {
    const char *name;
    Bytes commands; // after loopback on
    Bytes answer;
};
void PrintTo(const LoopbackCase &c, std::ostream *os) { *os << c.name; }
class MpsseEngineLoopback : public ::testing::TestWithParam<LoopbackCase> {};

TEST_P(MpsseEngineLoopback, AnswersAsTheDataSheetSays) {
    Engine e(false);
    e.send({0x84});
    e.send(GetParam().commands);
    EXPECT_EQ(e.answer(), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MpsseEngineLoopback,
    ::testing::Values(
        // 0x3B: LEN+1 bits LSB first; the bits read come in at the top of the byte.
        LoopbackCase{"FiveBitsLsbFirst", {0x3B, 0x04, 0x16}, {0xB0}},
        LoopbackCase{"OneBitLsbFirst", {0x3B, 0x00, 0x01}, {0x80}},
        LoopbackCase{"EightBitsLsbFirst", {0x3B, 0x07, 0xC5}, {0xC5}},
        // 0x33: MSB first; the bits go out from bit 7 and come in at the bottom.
        LoopbackCase{"FiveBitsMsbFirst", {0x33, 0x04, 0xB0}, {0x16}},
        LoopbackCase{"ThreeBitsMsbFirst", {0x33, 0x02, 0x40}, {0x02}},
        // 0x39 / 0x31: LEN+1 bytes, one back per byte.
        LoopbackCase{"TwoBytesLsbFirst", {0x39, 0x01, 0x00, 0x12, 0x34}, {0x12, 0x34}},
        LoopbackCase{"OneByteMsbFirst", {0x31, 0x00, 0x00, 0xA7}, {0xA7}},
        // 0x6B: TMS bits from bits 0-6, TDI held at bit 7 while they clock.
        LoopbackCase{"TmsWithTdiHigh", {0x6B, 0x02, 0x80}, {0xE0}},
        LoopbackCase{"TmsWithTdiLow", {0x3B, 0x00, 0x01, 0x6B, 0x02, 0x07}, {0x80, 0x00}},
        // 0x28: read only, bytes; no data bytes follow it, so the next
        // command (a bad one) is answered.
        LoopbackCase{"ReadOnlyBytesTakeNoData", {0x28, 0x01, 0x00, 0xAA}, {0x00, 0x00, 0xFA, 0xAA}},
        LoopbackCase{"BadCommand", {0xAB}, {0xFA, 0xAB}},
        // 0x81 / 0x83: the low and high GPIO bytes; inputs read high.
        LoopbackCase{"GpioLevels", {0x80, 0x0A, 0x0B, 0x82, 0x5A, 0xF0, 0x81, 0x83}, {0xFE, 0x5F}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MpsseEngineCommands, MayStraddleUsbWrites) {
    Engine e(false);
    e.send({0x84, 0x39, 0x01});
    e.send({0x00, 0x5A});
    EXPECT_EQ(e.answer(), Bytes{});
    e.send({0x3C});
    EXPECT_EQ(e.answer(), (Bytes{0x5A, 0x3C}));
}

// Clocks without data and the clock each divisor mode gives:
// 60 MHz / ((1 + DIV) x 2) with divide-by-5 off, 12 MHz / ... with it on.
struct ClockCase {
    const char *name;
    Bytes commands;
    double hz;
    uint64_t tck;
};
void PrintTo(const ClockCase &c, std::ostream *os) { *os << c.name; }
class MpsseEngineClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(MpsseEngineClock, CountsEveryCycleAtTheClockSet) {
    Engine e(false);
    const uint64_t before = e.engine().counters().tck;
    const double seconds_before = e.engine().counters().tck_seconds;
    e.send(GetParam().commands);
    EXPECT_DOUBLE_EQ(e.engine().clock_hz(), GetParam().hz);
    EXPECT_EQ(e.engine().counters().tck - before, GetParam().tck);
    EXPECT_NEAR(e.engine().counters().tck_seconds - seconds_before, GetParam().tck / GetParam().hz,
                1e-9 * GetParam().tck / GetParam().hz);
}

INSTANTIATE_TEST_SUITE_P(
    Divisors, MpsseEngineClock,
    ::testing::Values(ClockCase{"ThirtyMegahertz", {0x8A, 0x86, 0x00, 0x00, 0x8E, 0x04}, 30e6, 5},
                      ClockCase{"FifteenMegahertz", {0x8A, 0x86, 0x01, 0x00, 0x8F, 0x01, 0x00}, 15e6, 16},
                      ClockCase{"TwentyKilohertz", {0x8A, 0x86, 0xDB, 0x05, 0x8F, 0x00, 0x01}, 20e3, 257 * 8},
                      ClockCase{"DivideByFiveSixMegahertz", {0x8A, 0x8B, 0x86, 0x00, 0x00, 0x8E, 0x00}, 6e6, 1},
                      ClockCase{"DivideByFiveOneMegahertz", {0x8B, 0x86, 0x05, 0x00, 0x1B, 0x06, 0x00}, 1e6, 7},
                      ClockCase{"DataBytes", {0x8A, 0x86, 0x02, 0x00, 0x19, 0x02, 0x00, 1, 2, 3}, 10e6, 24},
                      ClockCase{"TmsBits", {0x8A, 0x86, 0x00, 0x00, 0x4B, 0x06, 0x00}, 30e6, 7}),
    [](const auto &info) { return std::string(info.param.name); });

// The L64108 on the pins: IDCODE 0x6139D06D read from Shift-DR. The TAP
// puts each bit on TDO at a falling edge: a read on the rising edge takes
// bit 0 first; one on the falling edge sees each bit after it has moved on.
struct EdgeCase {
    const char *name;
    Bytes command; // four bytes of TDI 0 clocked in Shift-DR
    Bytes answer;
};
void PrintTo(const EdgeCase &c, std::ostream *os) { *os << c.name; }
class MpsseEngineOnTheTap : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(MpsseEngineOnTheTap, ReadsTheIdcode) {
    Engine e(true);
    e.send(TO_SHIFT_DR);
    e.send(GetParam().command);
    EXPECT_EQ(e.answer(), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, MpsseEngineOnTheTap,
    ::testing::Values(EdgeCase{"RisingLsbFirst", {0x39, 0x03, 0x00, 0, 0, 0, 0}, {0x6D, 0xD0, 0x39, 0x61}},
                      EdgeCase{"RisingMsbFirst", {0x31, 0x03, 0x00, 0, 0, 0, 0}, {0xB6, 0x0B, 0x9C, 0x86}},
                      EdgeCase{"FallingLsbFirst", {0x3D, 0x03, 0x00, 0, 0, 0, 0}, {0x36, 0xE8, 0x9C, 0x30}},
                      EdgeCase{"RisingReadOnly", {0x28, 0x03, 0x00}, {0x6D, 0xD0, 0x39, 0x61}},
                      EdgeCase{"RisingBits", {0x3B, 0x04, 0x00}, {0x68}}),
    [](const auto &info) { return std::string(info.param.name); });

// TDI is out before the rising edge, where the TAP takes it: what goes in
// comes out of the 32-bit IDCODE register 32 clocks later, unchanged.
TEST(MpsseEngineOnTheTap, ShiftsTdiThroughTheIdcodeRegister) {
    Engine e(true);
    e.send(TO_SHIFT_DR);
    e.send({0x39, 0x05, 0x00, 0xA5, 0x3C, 0, 0, 0, 0});
    EXPECT_EQ(e.answer(), (Bytes{0x6D, 0xD0, 0x39, 0x61, 0xA5, 0x3C}));
}

// The last bit of an IR scan goes out with the TMS 1 that leaves Shift-IR,
// on the TDI level of the TMS command's bit 7: IDCODE (101) loaded that way,
// after a 1 and a 0, selects the IDCODE register, not BYPASS (001).
TEST(MpsseEngineOnTheTap, TakesTdiFromBitSevenOfATmsCommand) {
    Engine e(true);
    // Test-Logic-Reset, then TMS 0 1 1 0 0 to Shift-IR; bits 1 and 0 of the
    // code, the third (1) with TMS 1 1 0 to Run-Test/Idle; then TMS 1 0 0 to
    // Shift-DR, where 4 bits are read.
    e.send({0x4B, 0x05, 0x3F, 0x4B, 0x04, 0x06, 0x1B, 0x01, 0x01, 0x4B, 0x02, 0x83, 0x4B, 0x02, 0x01});
    e.send({0x3B, 0x03, 0x0F});
    EXPECT_EQ(e.answer(), Bytes{0xD0}) << "the IDCODE's low bits 1 0 1 1, not BYPASS's 0 then TDI";
}

} // namespace
