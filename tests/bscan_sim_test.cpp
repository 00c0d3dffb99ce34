// Bus cycles and flash commands against the simulated receiver: what reaches
// the flash's pins and its command state machine, and what it holds after.
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "flash/boundary_scan.h"
#include "flash/flash_commands.h"
#include "jtag/tap.h"
#include "host/clock.h"
#include "host/console_io.h"
#include "image/image_format.h"
#include "tests/console_texts.h"
#include "tests/sim_fixture.h"

namespace {

// Writes the flash took, as (word address on A0..A18, data).
using Writes = std::vector<std::pair<uint32_t, uint16_t>>;


// Runs bus cycles against the simulated receiver. TearDown fails a test in which the simulator
// noted any fault, so the tests need no check of their own for contention or stray cells.
class BusOnSim : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        timed.install();
    }
    // The console is restored before the base fixture goes, the reverse of SetUp. Clearing
    // image_file after fclose keeps a later check from closing the same stream twice.
    void TearDown() override {
        EXPECT_EQ(faults(), std::vector<std::string>{}) << "no contention, no stray cell, no busy write";
        timed.restore_console();
        if (image_file) std::fclose(image_file);
        image_file = nullptr;
        SimFixture::TearDown();
    }
    // The flash in read mode with the pins under the boundary register, as
    // every menu command starts.
    void prepared() {
        // Drops the text of the preparation, so that con.output holds only the text of the command
        // under test. The flash writes are not dropped, which is why tests note
        // bus_writes().size() afterwards.
        prepare();
        con.output.clear();
        timed.prints.clear();
    }
    // first is a size of bus_writes() noted earlier; 0 gives the whole history, including the
    // reset sent by prepare().
    Writes writes_since(size_t first) const {
        Writes out;
        auto all = bus_writes();
        for (size_t i = first; i < all.size(); ++i) out.emplace_back(all[i].word_address, all[i].data);
        return out;
    }
    // The temporary file disappears when it is closed. The rewind makes reading start at byte 0,
    // and C also requires a repositioning call between writing and reading the same stream.
    void open_image(const std::vector<uint8_t> &data) {
        image_file = std::tmpfile();
        ASSERT_NE(image_file, nullptr);
        for (uint8_t b : data) std::fputc(b, image_file);
        std::rewind(image_file);
    }

    TimedPrints timed;
};

TEST_F(BusOnSim, PrepareTargetResetsTheFlashAtWord0x600000) {
    prepare();
    EXPECT_EQ(con.output, console_texts::IDENT_OK);
    // A0..A18 of word 0x600000 are all low.
    EXPECT_EQ(writes_since(0), (Writes{{0x00000, 0xF0}}));
    SimPinLevels p = pins();
    EXPECT_EQ(p.address, 0xC00000u) << "only byte-address bits 22 and 23";
    EXPECT_TRUE(p.ce_n && p.we_n && p.oe_n);
    EXPECT_TRUE(p.data_driven);
    EXPECT_EQ(p.data_out, 0xF0);
}

struct WriteCase {
    const char *name;
    friend void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }
    void (*write)(uint32_t, uint16_t);
};

class WriteOnSim : public BusOnSim, public ::testing::WithParamInterface<WriteCase> {};

// Checks each write from both sides: the levels left on the pins and the flash's own record. The
// pins show a byte address, so word 0x7FFFF appears as 0xFFFFE.
TEST_P(WriteOnSim, ReachesTheFlashAtItsWordAddress) {
    prepared();
    size_t before = bus_writes().size();
    // Outside any command sequence these are taken and dropped by the flash.
    const std::pair<uint32_t, uint16_t> words[] = {{0x555, 0xAA}, {0x7FFFF, 0x1234}, {0x00001, 0x8001}, {0x2AAAA, 0xF0}};
    Writes expected;
    for (auto [w, d] : words) {
        GetParam().write(w, d);
        expected.emplace_back(w, d);
        SimPinLevels p = pins();
        EXPECT_EQ(p.address, w << 1);
        EXPECT_TRUE(p.ce_n && p.we_n && p.oe_n) << "bus idle after the cycle";
        EXPECT_TRUE(p.data_driven);
        EXPECT_EQ(p.data_out, d);
    }
    EXPECT_EQ(writes_since(before), expected);
}

// Only the fourth write uses the cycle under test; the three before it are four-scan writes in
// both cases. The words on either side must stay erased, which would show an address off by one.
TEST_P(WriteOnSim, ProgramsAWordWithTheFullCommand) {
    prepared();
    bus_write_word(0x555, 0xAA);
    bus_write_word(0x2AA, 0x55);
    bus_write_word(0x555, 0xA0);
    GetParam().write(0x3C001, 0x5AA5);
    EXPECT_EQ(flash_word(0x3C001), 0x5AA5);
    EXPECT_EQ(flash_word(0x3C000), 0xFFFF);
    EXPECT_EQ(flash_word(0x3C002), 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Writes, WriteOnSim,
                         ::testing::Values(WriteCase{"four_scans", bus_write_word},
                                           WriteCase{"two_scans", bus_write_word_fast}),
                         [](const auto &info) { return std::string(info.param.name); });

// The second scan of a read returns to the idle levels with data 0, and CE# high gives the bus to
// the L64108, so the pins show 0x0000 whatever was read. The words 0x8001 and 0x7FFE together put
// both levels on each data line.
TEST_F(BusOnSim, ReadReturnsTheFlashWordThenTheL64108DrivesZero) {
    const std::pair<uint32_t, uint16_t> words[] = {{0x00000, 0x0000}, {0x12345, 0xBEEF}, {0x7FFFF, 0x8001}, {0x40000, 0x7FFE}};
    for (auto [w, d] : words) set_flash_word(w, d);
    prepared();
    for (auto [w, d] : words) {
        EXPECT_EQ(bus_read_word(w), d) << std::hex << w;
        SimPinLevels p = pins();
        EXPECT_TRUE(p.ce_n && p.we_n && p.oe_n);
        EXPECT_TRUE(p.data_driven);
        EXPECT_EQ(p.data_out, 0x0000);
        EXPECT_EQ(p.address, w << 1);
    }
    EXPECT_EQ(bus_read_word(0x0FFFF), 0xFFFF) << "erased";
}

// Only 24 bits of the shifted address reach the pins: 0x812345 becomes 0x102468A, of which
// 0x02468A is left.
TEST_F(BusOnSim, WordAddressBitsAbove22ReachTheSameWord) {
    set_flash_word(0x12345, 0xC0DE);
    prepared();
    const uint32_t aliases[] = {0x12345, 0x812345, 0xFF812345, 0x80012345};
    for (uint32_t a : aliases) {
        EXPECT_EQ(bus_read_word(a), 0xC0DE) << std::hex << a;
        EXPECT_EQ(pins().address, 0x2468Au) << std::hex << a;
    }
    size_t before = bus_writes().size();
    bus_write_word(0xFF800555, 0xF0);
    bus_write_word_fast(0x80000555, 0xF0);
    EXPECT_EQ(writes_since(before), (Writes{{0x555, 0xF0}, {0x555, 0xF0}}));
    EXPECT_EQ(pins().address & 1, 0u);
}

// With BYPASS loaded, the scan's bits pass through the one-bit bypass register and never reach the
// boundary cells. The EXTEST load at the end of that scan selects the boundary register, so the
// second scan is the first that can set pins.
TEST_F(BusOnSim, FirstScanAfterBypassChangesNoPin) {
    tap_reset();
    identify_target();
    load_bypass();
    SimPinLevels before = pins();
    boundary_scan(0x2468, 0x5555, WRITE_STROBE, Capture::NONE);
    SimPinLevels first = pins();
    EXPECT_EQ(first.address, before.address);
    EXPECT_EQ(first.data_driven, before.data_driven);
    EXPECT_EQ(first.ce_n, before.ce_n);
    EXPECT_EQ(first.we_n, before.we_n);
    EXPECT_EQ(first.oe_n, before.oe_n);
    boundary_scan(0x2468, 0x5555, WRITE_RELEASE, Capture::NONE);
    SimPinLevels second = pins();
    EXPECT_EQ(second.address, 0x2468u);
    EXPECT_FALSE(second.ce_n);
    EXPECT_TRUE(second.we_n);
    // The strobe never reached the pins, so the flash took no write.
    EXPECT_TRUE(bus_writes().empty());
}

// The update stage keeps its levels through the TAP reset and the BYPASS load. The first scan ends
// by loading EXTEST, which puts those old levels back on the pins; the new ones follow one scan
// later.
TEST_F(BusOnSim, AfterBypassTheOldUpdateStageReturnsFirst) {
    prepared();
    bus_write_word(0x555, 0xAA); // leaves address 0xAAA, data 0xAA driven, bus idle
    tap_reset();
    identify_target();
    load_bypass();
    boundary_scan(0x2468, 0x5555, BUS_IDLE, Capture::NONE);
    EXPECT_EQ(pins().address, 0xAAAu) << "the levels of the last EXTEST scan";
    EXPECT_EQ(pins().data_out, 0xAA);
    boundary_scan(0x2468, 0x5555, BUS_IDLE, Capture::NONE);
    EXPECT_EQ(pins().address, 0x2468u);
    EXPECT_EQ(pins().data_out, 0x5555);
}

TEST_F(BusOnSim, ManyCyclesLeaveEveryOtherPinAlone) {
    prepared();
    for (uint32_t i = 0; i < 32; ++i) {
        uint32_t w = (i * 0x2F3D1u) & 0xFFFFFF;
        bus_write_word(w, static_cast<uint16_t>(~w));
        // Against the write before it, this one flips all 19 flash address lines and all 16 data
        // lines.
        bus_write_word_fast(w ^ 0x7FFFF, static_cast<uint16_t>(w));
        bus_read_word(w);
        // On the next pass bus_write_word() starts with a scan that has CE# and OE# high, which
        // takes the bus back before the strobe.
        boundary_scan(w, 0xFFFF, {Level::HIGH, Level::HIGH, Level::LOW}, Capture::NONE); // CE# high, OE# low: bus released
        EXPECT_FALSE(pins().data_driven);
    }
    bus_write_word(0, 0xF0);
    // TearDown: no fault recorded (contention, a stray cell, WE# and OE# low together).
}

TEST_F(BusOnSim, EraseLeavesTheSectorErasedAfterItsWaits) {
    // Sector 6 starts at word 6 * 0x8000 = 0x30000 and ends at 0x37FFF. The two words set below
    // lie just outside it and must survive.
    for (uint32_t w : {0x30000u, 0x30001u, 0x34567u, 0x37FFFu}) set_flash_word(w, 0x0000);
    set_flash_word(0x2FFFF, 0x1234);
    set_flash_word(0x38000, 0x4321);
    prepared();
    flash_erase_sector(6);
    // Taken before the read further down, whose port writes would move the clock on and lengthen
    // the second wait.
    uint64_t end_us = clock_us();
    EXPECT_EQ(con.output, "Borrando el sector:   6 direccion: BFC60000 ok\n");
    for (uint32_t w = 0x30000; w <= 0x37FFF; ++w) ASSERT_EQ(flash_word(w), 0xFFFF) << std::hex << w;
    EXPECT_EQ(flash_word(0x2FFFF), 0x1234);
    EXPECT_EQ(flash_word(0x38000), 0x4321);
    EXPECT_EQ(bus_read_word(0x34567), 0xFFFF);

    // Six four-scan writes of 399 cycles, two writes each at 1 us a write.
    ASSERT_EQ(timed.prints.size(), 2u);
    // This is 19152 us. Without it, the waits alone remain: about 1 s before the ok and 0.5 s
    // after it, each with 1 ms of room either way.
    uint64_t commands_us = 6 * 4 * 399 * 2;
    uint64_t before_ok = timed.prints[1].first - timed.prints[0].first - commands_us;
    uint64_t after_ok = end_us - timed.prints[1].first;
    EXPECT_GE(before_ok, 999000u);
    EXPECT_LE(before_ok, 1001000u);
    EXPECT_GE(after_ok, 499000u);
    EXPECT_LE(after_ok, 501000u);
}

// The confirm goes to the sector's first word, 15 * 0x8000 = 0x78000. Word 0x7FFFF is the highest
// that the 19 address lines can name.
TEST_F(BusOnSim, EraseOfSector15SendsItsConfirmTo0x78000) {
    set_flash_word(0x7FFFF, 0x0000);
    prepared();
    size_t before = bus_writes().size();
    flash_erase_sector(15);
    EXPECT_EQ(writes_since(before), (Writes{
                                        {0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x80}, {0x555, 0xAA}, {0x2AA, 0x55}, {0x78000, 0x30}}));
    EXPECT_EQ(flash_word(0x7FFFF), 0xFFFF);
}

// position is the file offset after the command, so it shows how many bytes were read, dropped
// ones included.
struct ProgramCase {
    const char *name;
    friend void PrintTo(const ProgramCase &c, std::ostream *os) { *os << c.name; }
    int sector;
    std::vector<uint8_t> data;                        // the file, read from its start
    std::vector<std::pair<uint32_t, uint16_t>> words; // flash words afterwards
    std::string first_line;                           // the first progress line
    std::string closing;
    long position;
};

class ProgramOnSim : public BusOnSim, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramOnSim, TheFlashHoldsTheFilesWords) {
    const ProgramCase &c = GetParam();
    open_image(c.data);
    prepared();
    flash_program_sector(c.sector, next_image_word);
    for (auto [w, d] : c.words) EXPECT_EQ(flash_word(w), d) << std::hex << w;
    EXPECT_EQ(con.output.substr(0, c.first_line.size()), c.first_line);
    ASSERT_GE(con.output.size(), c.closing.size());
    EXPECT_EQ(con.output.substr(con.output.size() - c.closing.size()), c.closing);
    EXPECT_EQ(std::ftell(image_file), c.position);
    // The flash has left unlock bypass: a lone A0 is no program command now.
    uint32_t probe = 0x7FFF0;
    bus_write_word(0x555, 0xA0);
    bus_write_word(probe, 0x0000);
    EXPECT_EQ(flash_word(probe), 0xFFFF);
}

const char *P2 = "Programando el sector:  2 direccion: ";

// Bytes pair up with the high byte first. A progress line shows the address after its word, and
// the closing line shows one less: three words from BFC20000 reach BFC20006 and close with
// BFC20005. An empty file closes one below the sector's start, at BFBFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Files, ProgramOnSim,
    ::testing::Values(
        // The lone seventh byte is dropped; 0x10003 stays erased.
        ProgramCase{"shorter_than_a_sector", 2, {0x12, 0x34, 0x00, 0x00, 0xFF, 0xFF, 0xAB},
                    {{0x10000, 0x1234}, {0x10001, 0x0000}, {0x10002, 0xFFFF}, {0x10003, 0xFFFF}},
                    std::string(P2) + "BFC20002 \r", std::string(P2) + "BFC20006 \r" + P2 + "BFC20005 ok\n", 7},
        ProgramCase{"file_at_its_end", 0, {}, {{0x00000, 0xFFFF}}, "Programando el sector:  0 direccion: BFBFFFFF ok\n",
                    "Programando el sector:  0 direccion: BFBFFFFF ok\n", 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Word i of a test file: every seventh one is 0xFFFF, which is programmed too.
uint16_t file_word(uint32_t i) { return (i % 7 == 3) ? 0xFFFF : static_cast<uint16_t>(i * 0x9E37 + 5); }

TEST_F(BusOnSim, ProgramStopsAtTheSectorsLastWord) {
    constexpr uint32_t WORDS = 0x8000;
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < WORDS + 3; ++i) {
        data.push_back(static_cast<uint8_t>(file_word(i) >> 8));
        data.push_back(static_cast<uint8_t>(file_word(i)));
    }
    open_image(data);
    prepared();
    size_t before = bus_writes().size();
    flash_program_sector(1, next_image_word);

    EXPECT_EQ(std::ftell(image_file), 2L * WORDS) << "at the next sector's first byte pair";
    Writes expected = {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x20}};
    for (uint32_t i = 0; i < WORDS; ++i) {
        expected.emplace_back(0x555, 0xA0);
        expected.emplace_back(0x8000 + i, file_word(i));
    }
    expected.emplace_back(0x555, 0x90);
    expected.emplace_back(0x2AA, 0x00);
    EXPECT_TRUE(writes_since(before) == expected);
    for (uint32_t i = 0; i < WORDS; ++i) ASSERT_EQ(flash_word(0x8000 + i), file_word(i)) << i;
    EXPECT_EQ(flash_word(0x10000), 0xFFFF) << "sector 2 untouched";

    const std::string P1 = "Programando el sector:  1 direccion: ";
    EXPECT_EQ(con.output.rfind(P1 + "BFC10002 \r", 0), 0u);
    const std::string tail = P1 + "BFC1FFFE \r" + P1 + "BFC20000 \r" + P1 + "BFC1FFFF ok\n";
    ASSERT_GE(con.output.size(), tail.size());
    EXPECT_EQ(con.output.substr(con.output.size() - tail.size()), tail);
    size_t lines = 0;
    for (char ch : con.output) lines += ch == '\r';
    EXPECT_EQ(lines, WORDS);
}

TEST_F(BusOnSim, ProgramSendsEveryWordEven0xFFFF) {
    open_image({0xFF, 0xFF, 0x00, 0x01});
    prepared();
    size_t before = bus_writes().size();
    flash_program_sector(3, next_image_word);
    EXPECT_EQ(writes_since(before),
              (Writes{{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x20}, {0x555, 0xA0}, {0x18000, 0xFFFF},
                                        {0x555, 0xA0}, {0x18001, 0x0001}, {0x555, 0x90}, {0x2AA, 0x00}}));
    EXPECT_EQ(flash_word(0x18001), 0x0001);
}

} // namespace
