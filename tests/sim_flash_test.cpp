// The simulated AMD-compatible flash, cycle by cycle on its own clock.
#include <gtest/gtest.h>

#include <vector>

#include "sim/amd_flash.h"
#include "sim/receiver.h"
#include "tests/clocked_chip.h"
#include "tests/sim_jtag.h"

namespace {

using W = BusCycle;

// The receiver's own part: 16 us per word (2^4 in its CFI table).
constexpr uint64_t PROGRAM_US = 16;

// The chip with a clock that moves on one microsecond per bus cycle.
class Flash : public ClockedChip<AmdFlash> {
  protected:
    // Moves the clock on by the whole program time after the data cycle, so the caller's next read
    // meets a finished chip; tests that want the status bits write the four cycles themselves.
    void program(uint32_t address, uint16_t data) {
        write({{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0xA0}, {address, data}});
        now += PROGRAM_US;
    }
    // Unlike program, this leaves the clock at the last command cycle: the erase is still running
    // on return, and the caller moves now on.
    void erase_sector(uint32_t first_word) {
        write({{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x80}, {0x555, 0xAA}, {0x2AA, 0x55}, {first_word, 0x30}});
    }
};

TEST_F(Flash, PowersUpErasedInReadMode) {
    EXPECT_EQ(read(0), 0xFFFF);
    // The last word: 2^20 bytes are 0x80000 words, so addresses run from 0 to 0x7FFFF.
    EXPECT_EQ(read(0x7FFFF), 0xFFFF);
    EXPECT_EQ(f.mode(), AmdFlash::Mode::read_array);
}

TEST_F(Flash, ProgramThenReadBack) {
    program(0x12345, 0x1234);
    EXPECT_EQ(read(0x12345), 0x1234);
    EXPECT_EQ(read(0x12346), 0xFFFF);
    EXPECT_TRUE(log.empty());
}

TEST_F(Flash, ProgramCanOnlyClearBits) {
    program(0x100, 0x0FF0);
    // Programming ANDs the new data into the word: 0x0FF0 & 0xF00F = 0x0000, and below 0x00FF &
    // 0xFFFF = 0x00FF.
    program(0x100, 0xF00F);
    EXPECT_EQ(read(0x100), 0x0000) << "a 1 written over a 0 leaves the 0";
    program(0x101, 0x00FF);
    program(0x101, 0xFFFF);
    EXPECT_EQ(read(0x101), 0x00FF);
}

// With eleven address lines decoded, 0x7D555 & 0x7FF = 0x555 and 0x40555 & 0x7FF = 0x555, while
// 0x12AA counts as 0xAA. The fourth cycle carries data, not a command, so all 16 bits of 0x4321
// must arrive.
TEST_F(Flash, UnlockCyclesDecodeA10ToA0AndTheLowByte) {
    // The upper address lines and DQ15..DQ8 are don't-care in command cycles.
    write({{0x7D555, 0x12AA}, {0x002AA, 0xFF55}, {0x40555, 0x00A0}, {0x200, 0x4321}});
    now += PROGRAM_US;
    EXPECT_EQ(read(0x200), 0x4321);
}

TEST_F(Flash, StatusWhileProgramming) {
    // Bit 7 of the data is 1, so a status read shows 0 there and cannot be mistaken for the
    // finished word. The two reads take a microsecond each, well inside the 16 of the program.
    write({{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0xA0}, {0x300, 0x0080}});
    uint16_t a = read(0x300), b = read(0x300);
    EXPECT_EQ(a & 0x80, 0) << "DQ7: the complement of the data's bit 7";
    EXPECT_NE(a & 0x40, b & 0x40) << "DQ6 toggles at every read";
    now += PROGRAM_US;
    EXPECT_EQ(read(0x300), 0x0080);
}

TEST_F(Flash, SectorEraseTakesItsTimeWithStatusWhileBusy) {
    f.set_erase_us(700000);
    // Clears the first and last words of the sector, 0x18000 and 0x1FFFF, and the first word after
    // it, so that both an erase that stops short and one that runs over would show.
    for (uint32_t w : {0x18000u, 0x1FFFFu, 0x20000u}) f.array()[w] = 0x0000;
    erase_sector(0x18000);
    const uint64_t started = now;
    uint16_t s1 = read(0x18000), s2 = read(0x18000);
    EXPECT_EQ(s1 & 0x80, 0) << "DQ7 reads 0 while erasing";
    EXPECT_NE(s1 & 0x40, s2 & 0x40) << "DQ6 toggles";
    EXPECT_NE(s1 & 0x04, s2 & 0x04) << "DQ2 toggles in the erasing sector";
    EXPECT_EQ(s1 & 0x08, 0) << "DQ3: more sectors may still join";
    // Times are set from started rather than added to now, so the microseconds spent on reads do
    // not pile up.
    now = started + 100;
    EXPECT_EQ(read(0x18000) & 0x08, 0x08) << "DQ3: erasing has begun";
    now = started + 700000 - 100;
    EXPECT_TRUE(f.busy(now)) << "still erasing just before the erase time is up";
    // The window in which more sectors may join is added to the erase time, so the check holds
    // whether the erase is timed from the last command cycle or from the window's end.
    now = started + 700000 + AmdFlash::ERASE_WINDOW_US;
    EXPECT_FALSE(f.busy(now));
    EXPECT_EQ(read(0x18000), 0xFFFF);
    EXPECT_EQ(read(0x1FFFF), 0xFFFF);
    EXPECT_EQ(read(0x20000), 0x0000) << "the next sector is untouched";
    EXPECT_TRUE(log.empty());
}

TEST_F(Flash, WriteWhileBusyIsIgnoredAndRecorded) {
    f.set_erase_us(1000);
    f.array()[0x40] = 0x0000;
    erase_sector(0x0);
    now += 100;
    // The four cycles take 4 us, about 100 us into an erase of 1000, so each meets a busy chip and
    // is recorded by itself. Word 0x9000 lies outside the erasing sector: the erase cannot hide a
    // program that was wrongly accepted.
    write({{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0xA0}, {0x9000, 0x0000}});
    ASSERT_EQ(log.count(FaultKind::write_while_busy), 4u);
    EXPECT_EQ(log.kept()[0].detail, 0x555u);
    EXPECT_EQ(log.kept()[0].value, 0xAA);
    now += 2000;
    EXPECT_EQ(read(0x40), 0xFFFF);
    EXPECT_EQ(read(0x9000), 0xFFFF) << "the program command was ignored";
    EXPECT_EQ(f.mode(), AmdFlash::Mode::read_array);
}

TEST_F(Flash, CfiQueryAnswersAndExits) {
    // The array holds another value at the address where the query answers 0x0051, so a read of
    // 0x10 tells which of the two is showing.
    f.array()[0x10] = 0x1111;
    write({{0x55, 0x98}});
    EXPECT_EQ(f.mode(), AmdFlash::Mode::cfi_query);
    struct Answer {
        uint32_t at;
        uint16_t value;
    };
    // Sizes are coded: 0x14 is 20, for 2^20 bytes; the block count is stored less one, 0x0F + 1 =
    // 16; the block size is in units of 256 bytes, 0x0100 * 256 = 64 KB. The 4 at 0x1F gives the
    // 2^4 us of PROGRAM_US.
    const Answer answers[] = {
        {0x10, 0x0051}, {0x11, 0x0052}, {0x12, 0x0059}, // "QRY"
        {0x13, 0x0002}, {0x14, 0x0000}, {0x15, 0x0040}, {0x16, 0x0000},
        {0x1B, 0x0027}, {0x1C, 0x0036}, {0x1F, 0x0004}, {0x21, 0x000A},
        {0x27, 0x0014},                                  // 2^20 bytes
        {0x28, 0x0002}, {0x29, 0x0000},                  // x16
        {0x2C, 0x0001},                                  // one region
        {0x2D, 0x000F}, {0x2E, 0x0000}, {0x2F, 0x0000}, {0x30, 0x0001}, // 16 blocks of 64 KB
        {0x40, 'P'},    {0x41, 'R'},    {0x42, 'I'},    {0x43, '1'},    {0x44, '0'},
    };
    for (const Answer &a : answers) EXPECT_EQ(read(a.at), a.value) << "CFI word " << std::hex << a.at;
    write({{0x0, 0xF0}});
    EXPECT_EQ(read(0x10), 0x1111) << "F0 returns to the array";
}

// The receiver's own part answers every query word as it always has: the
// menu's port traffic and the tool's reading of the part depend on it.
TEST_F(Flash, TheDefaultPartsWholeQueryAnswer) {
    // Words not listed below stay 0 and are compared too, so a stray value anywhere in the 256
    // words fails the test.
    uint16_t expected[0x100] = {};
    const char *qry = "QRY";
    for (int i = 0; i < 3; ++i) expected[0x10 + i] = static_cast<uint8_t>(qry[i]);
    const std::pair<int, uint16_t> bytes[] = {
        {0x13, 0x02}, {0x15, 0x40}, {0x1B, 0x27}, {0x1C, 0x36}, {0x1F, 0x04}, {0x21, 0x0A}, {0x23, 0x05},
        {0x25, 0x04}, {0x27, 0x14}, {0x28, 0x02}, {0x2C, 0x01}, {0x2D, 0x0F}, {0x30, 0x01}, {0x40, 'P'},
        {0x41, 'R'},  {0x42, 'I'},  {0x43, '1'},  {0x44, '0'},  {0x46, 0x02}, {0x47, 0x01}, {0x48, 0x01},
        {0x49, 0x04}};
    for (auto [at, value] : bytes) expected[at] = value;
    write({{0x55, 0x98}});
    for (uint32_t at = 0; at < 0x100; ++at) EXPECT_EQ(read(at), expected[at]) << "CFI word " << std::hex << at;
}

TEST_F(Flash, AutoselectGivesTheIdsAndExitsOnReset) {
    f.array()[0x1] = 0x5555;
    write({{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x90}});
    EXPECT_EQ(read(0x0), 0x0001) << "AMD";
    EXPECT_EQ(read(0x1), 0x22DA);
    EXPECT_EQ(read(0x18002), 0x0000) << "sector not protected";
    write({{0x55, 0x98}});
    EXPECT_EQ(read(0x10), 0x0051) << "CFI from autoselect";
    write({{0x0, 0xF0}});
    EXPECT_EQ(f.mode(), AmdFlash::Mode::autoselect) << "F0 leaves CFI for where it came from";
    // Each F0 goes back one step, from CFI to autoselect and from there to the array, so two are
    // needed here.
    write({{0x0, 0xF0}});
    EXPECT_EQ(read(0x1), 0x5555);
}

TEST_F(Flash, UnlockBypassProgramsWithTwoCyclesAndExitsWith90And00) {
    write({{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x20}});
    ASSERT_TRUE(f.unlock_bypass());
    // Each word gets its own address as data, 0x8000 to 0x8003, so one that landed in the wrong
    // place would show.
    for (uint32_t w = 0x8000; w < 0x8004; ++w) {
        write({{0x555, 0xA0}, {w, static_cast<uint16_t>(w)}});
        now += PROGRAM_US;
    }
    EXPECT_TRUE(f.unlock_bypass());
    write({{0x555, 0x90}, {0x2AA, 0x00}});
    EXPECT_FALSE(f.unlock_bypass());
    for (uint32_t w = 0x8000; w < 0x8004; ++w) EXPECT_EQ(read(w), static_cast<uint16_t>(w));
    // Out of bypass the short command is no program command.
    write({{0x555, 0xA0}, {0x9000, 0x0000}});
    // Gives a program time to finish had one begun, in which case the word would read 0x0000.
    now += PROGRAM_US;
    EXPECT_EQ(read(0x9000), 0xFFFF);
    EXPECT_TRUE(log.empty());
}

// Every mode and every half-entered command sequence goes back to reading
// the array on a reset command.
struct ResetCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    std::vector<W> enter;
};

// Flash already derives from the test base class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second base.
class FlashReset : public Flash, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(FlashReset, F0ReturnsToTheArray) {
    // These words answer differently in the other modes: 0x10 gives 0x0051 in CFI and 0x0 gives
    // 0x0001 in autoselect.
    f.array()[0x10] = 0x0123;
    f.array()[0x0] = 0x4567;
    for (const W &c : GetParam().enter) write({c});
    write({{0x600000, 0xF0}}); // the tool's reset address, outside the flash's lines
    EXPECT_EQ(read(0x10), 0x0123);
    EXPECT_EQ(read(0x0), 0x4567);
    EXPECT_FALSE(f.unlock_bypass());
    // And a command works right after.
    program(0x20, 0x0000);
    // Shows that no half-entered sequence was left over, since a stale unlock cycle would put the
    // new command out of step.
    EXPECT_EQ(read(0x20), 0x0000);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FlashReset,
    ::testing::Values(ResetCase{"read", {}}, ResetCase{"cfi", {{0x55, 0x98}}},
                      ResetCase{"autoselect", {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x90}}},
                      ResetCase{"unlock_bypass", {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x20}}},
                      ResetCase{"after_first_unlock", {{0x555, 0xAA}}},
                      ResetCase{"after_second_unlock", {{0x555, 0xAA}, {0x2AA, 0x55}}},
                      ResetCase{"erase_setup",
                                {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x80}, {0x555, 0xAA}, {0x2AA, 0x55}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Flash, UnknownSequenceReturnsToRead) {
    f.array()[0x5] = 0x0505;
    write({{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x77}});
    EXPECT_EQ(read(0x5), 0x0505);
    write({{0x555, 0xAA}, {0x123, 0x55}}); // second unlock at the wrong address
    // The wrong address above dropped the sequence, so this A0 has no unlock before it and the
    // cycle after it is not taken as data.
    write({{0x555, 0xA0}, {0x5, 0x0000}});
    now += PROGRAM_US;
    EXPECT_EQ(read(0x5), 0x0505) << "no program command was entered";
}

TEST_F(Flash, WeakWordKeepsItsErasedValue) {
    f.set_weak_word(0x8003);
    program(0x8003, 0x0000);
    // The neighbour gets the same program and takes it, so the refusal belongs to the weak word
    // alone.
    program(0x8004, 0x0000);
    EXPECT_EQ(read(0x8003), 0xFFFF);
    EXPECT_EQ(read(0x8004), 0x0000);
}

// Here time comes from the receiver's own clock, which the port accesses move on, so no wait for
// the program is written out: the scans of the next bus cycle outlast its 16 us.
TEST(SimFlashBus, ProgramAndEraseThroughBoundaryScans) {
    using namespace simjtag;
    Receiver r;
    SimOptions o;
    o.has_erase_ms = true;
    // Long enough for both status reads below to fall inside the erase.
    o.erase_ms = 20; // a boundary scan takes about a millisecond of port accesses
    r.configure(o);
    start_extest(r);
    bus_write(r, 0x555, 0xAA);
    bus_write(r, 0x2AA, 0x55);
    bus_write(r, 0x555, 0xA0);
    bus_write(r, 0x70001, 0x1357);
    EXPECT_EQ(bus_read(r, 0x70001), 0x1357);
    for (W c : {W{0x555, 0xAA}, W{0x2AA, 0x55}, W{0x555, 0x80}, W{0x555, 0xAA}, W{0x2AA, 0x55}, W{0x70000, 0x30}})
        bus_write(r, c.address, c.data);
    uint16_t s1 = bus_read(r, 0x70001), s2 = bus_read(r, 0x70001);
    EXPECT_EQ(s1 & 0x80, 0);
    EXPECT_NE(s1 & 0x40, s2 & 0x40) << "DQ6 toggles from one read cycle to the next";
    // Adds the full 20 ms on top of what the two status reads already used, which takes the clock
    // past the end of the erase.
    r.advance_us(20000);
    EXPECT_EQ(bus_read(r, 0x70001), 0xFFFF);
    EXPECT_TRUE(r.faults().empty());
}

} // namespace
