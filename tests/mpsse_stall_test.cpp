// The emulated FT2232H's buffers: 4 KiB of answers left unread stall the
// MPSSE engine, which then runs no command and takes no more command bytes
// than its 4 KiB buffer towards the chip holds; as the host reads, it goes
// on where it stopped, and every answer comes, in order, none lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usbsim/mpsse_engine.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int COMMANDS = 10000;

// One command of many, with loopback on (TDO is the TDI pin), and what it
// answers; i numbers it, so that answers out of order would show.
struct StallCase {
    const char *name;
    Bytes (*command)(int i);
    Bytes (*answer)(int i);
    int count;
};
void PrintTo(const StallCase &c, std::ostream *os) { *os << c.name; }

uint8_t pattern(int i) { return static_cast<uint8_t>(i * 37 + 11); }

// 0x39: 64 bytes out on TDI and back.
constexpr int BYTES_PER_READ = 64;
Bytes byte_read(int i) {
    Bytes c{0x39, BYTES_PER_READ - 1, 0x00};
    for (int k = 0; k < BYTES_PER_READ; ++k) c.push_back(pattern(i * BYTES_PER_READ + k));
    return c;
}
Bytes byte_answer(int i) {
    Bytes a;
    for (int k = 0; k < BYTES_PER_READ; ++k) a.push_back(pattern(i * BYTES_PER_READ + k));
    return a;
}
// One 0x39 longer than either buffer: its bytes run as they come.
constexpr int LONG_READ_BYTES = 20000;
Bytes long_read(int) {
    Bytes c{0x39, (LONG_READ_BYTES - 1) & 0xFF, (LONG_READ_BYTES - 1) >> 8};
    for (int k = 0; k < LONG_READ_BYTES; ++k) c.push_back(pattern(k));
    return c;
}
Bytes long_answer(int) {
    Bytes a;
    for (int k = 0; k < LONG_READ_BYTES; ++k) a.push_back(pattern(k));
    return a;
}
// 0x3B: 8 bits, the answer byte whole.
Bytes bit_read(int i) { return {0x3B, 0x07, pattern(i)}; }
Bytes bit_answer(int i) { return {pattern(i)}; }
// 0x6B: 7 TMS bits with TDI held at bit 7, which the loopback reads back
// into the top seven bits.
Bytes tms_read(int i) { return {0x6B, 0x06, static_cast<uint8_t>(pattern(i) & 0x80)}; }
Bytes tms_answer(int i) { return {static_cast<uint8_t>(pattern(i) & 0x80 ? 0xFE : 0x00)}; }
// 0x80 then 0x81: the low GPIO byte set and read back, TDO (the one input)
// looped back from TDI, which is high.
Bytes gpio_read(int i) { return {0x80, static_cast<uint8_t>((pattern(i) & 0xF0) | 0x02), 0xFB, 0x81}; }
Bytes gpio_answer(int i) { return {static_cast<uint8_t>((pattern(i) & 0xF0) | 0x06)}; }
// An opcode the engine does not know: FA and the opcode.
Bytes bad_command(int) { return {0xAB}; }
Bytes bad_answer(int) { return {0xFA, 0xAB}; }

class MpsseStall : public ::testing::TestWithParam<StallCase> {
  protected:
    void SetUp() override {
        engine.attach(nullptr, TrstWiring{});
        engine.reset();
        engine.set_bitmode(0x02, 0x0B);
        const Bytes setup{0x80, 0x08, 0x0B, 0x84}; // JTAG pins, loopback on
        engine.write(setup.data(), setup.size());
        for (int i = 0; i < GetParam().count; ++i) {
            Bytes c = GetParam().command(i), a = GetParam().answer(i);
            commands.insert(commands.end(), c.begin(), c.end());
            answers.insert(answers.end(), a.begin(), a.end());
        }
        ASSERT_GT(answers.size(), 2 * MpsseEngine::HOST_BOUND_BYTES);
    }
    // What waits for the host, up to a packet's data, taken; the engine then goes on.
    Bytes take_packet() {
        Bytes out;
        auto &q = engine.host_bound();
        while (!q.empty() && out.size() < 510) {
            out.push_back(q.front());
            q.pop_front();
        }
        engine.resume();
        return out;
    }

    MpsseEngine engine;
    Bytes commands, answers;
};

TEST_P(MpsseStall, StopsWithFourKibibytesUnreadAndTakesNoMoreThanItsBuffer) {
    const size_t taken = engine.write(commands.data(), commands.size());
    EXPECT_EQ(engine.host_bound().size(), MpsseEngine::HOST_BOUND_BYTES);
    EXPECT_LT(taken, commands.size()) << "a stalled engine refuses what does not fit";
    // Nothing runs while nobody reads: no clock, no more bytes taken.
    const uint64_t tck = engine.counters().tck;
    engine.resume();
    EXPECT_EQ(engine.write(commands.data() + taken, commands.size() - taken), 0u);
    EXPECT_EQ(engine.counters().tck, tck);
    EXPECT_EQ(engine.host_bound().size(), MpsseEngine::HOST_BOUND_BYTES);
    EXPECT_EQ(engine.counters().host_bound_peak, MpsseEngine::HOST_BOUND_BYTES);
    EXPECT_EQ(engine.counters().host_bound_stalls, 1u) << "one stall, however often it was tried";
}

TEST_P(MpsseStall, GoesOnAsTheHostReadsAndLosesNoAnswer) {
    Bytes got;
    size_t sent = 0;
    for (int round = 0; sent < commands.size() || !engine.host_bound().empty(); ++round) {
        ASSERT_LT(round, 1000000) << "the engine made no progress";
        sent += engine.write(commands.data() + sent, commands.size() - sent);
        ASSERT_LE(engine.host_bound().size(), MpsseEngine::HOST_BOUND_BYTES);
        Bytes packet = take_packet();
        got.insert(got.end(), packet.begin(), packet.end());
    }
    ASSERT_EQ(got.size(), answers.size());
    EXPECT_TRUE(got == answers) << "every answer, in order";
    EXPECT_EQ(engine.counters().host_bound_peak, MpsseEngine::HOST_BOUND_BYTES);
    EXPECT_GE(engine.counters().host_bound_stalls, 1u);
}

INSTANTIATE_TEST_SUITE_P(Commands, MpsseStall,
                         ::testing::Values(StallCase{"ByteReads", byte_read, byte_answer, COMMANDS / 50},
                                           StallCase{"OneReadLongerThanTheBuffers", long_read, long_answer, 1},
                                           StallCase{"BitReads", bit_read, bit_answer, COMMANDS},
                                           StallCase{"TmsReads", tms_read, tms_answer, COMMANDS},
                                           StallCase{"GpioReads", gpio_read, gpio_answer, COMMANDS},
                                           StallCase{"BadCommands", bad_command, bad_answer, COMMANDS}),
                         [](const auto &info) { return std::string(info.param.name); });

// A host that reads as it goes never sees the engine stall: the answers of
// each write are there at once, and the most ever waiting is what it left.
TEST(MpsseStallPeak, IsTheMostAnswerBytesEverLeftUnread) {
    MpsseEngine engine;
    engine.attach(nullptr, TrstWiring{});
    engine.reset();
    engine.set_bitmode(0x02, 0x0B);
    const Bytes loopback{0x84};
    engine.write(loopback.data(), loopback.size());
    for (size_t unread : {size_t{100}, size_t{3000}, size_t{40}}) {
        Bytes reads;
        for (size_t i = 0; i < unread; ++i) reads.insert(reads.end(), {0x3B, 0x07, 0x5A});
        EXPECT_EQ(engine.write(reads.data(), reads.size()), reads.size());
        EXPECT_EQ(engine.host_bound().size(), unread);
        engine.host_bound().clear();
    }
    EXPECT_EQ(engine.counters().host_bound_peak, 3000u);
    EXPECT_EQ(engine.counters().host_bound_stalls, 0u);
}

} // namespace
