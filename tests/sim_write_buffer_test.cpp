// AMD write-buffer programming on the simulated part that has a buffer
// (32 words): 25 at the sector, the word count - 1, one write per word, 29
// at the sector; its abort (DQ1) and the abort reset AA, 55, F0.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/amd_flash.h"
#include "tests/clocked_chip.h"
#include "tests/sim_part_bus.h"

namespace {

using W = BusCycle;

constexpr uint32_t SECTOR = 0x30000;         // a 128 KiB sector's first word
constexpr uint32_t PAGE = SECTOR + 0x40;     // a 32-word page in it
constexpr uint16_t DQ7 = 0x80, DQ6 = 0x40, DQ5 = 0x20, DQ1 = 0x02;

// The chip on a clock of its own, one microsecond per cycle, so that the
// status of a program in progress can be read.
class Buffered : public ClockedChip<AmdFlash> {
  protected:
    Buffered() : ClockedChip(*find_sim_part("s29gl128p")) {}
    void load(uint32_t first, const std::vector<uint16_t> &data) {
        write({{0x555, 0xAA}, {0x2AA, 0x55}, {first, 0x25}, {first, static_cast<uint16_t>(data.size() - 1)}});
        for (size_t i = 0; i < data.size(); ++i) write({{first + static_cast<uint32_t>(i), data[i]}});
    }
    void abort_reset() { write({{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0xF0}}); }
};

TEST_F(Buffered, ProgramsTheLoadedWordsAfterTheConfirm) {
    std::vector<uint16_t> data;
    for (uint16_t i = 0; i < 32; ++i) data.push_back(static_cast<uint16_t>(0x1100 + i));
    data.back() = 0x0055; // DQ7 of the last word loaded: 0
    f.array()[PAGE + 3] = 0x00FF;
    load(PAGE, data);
    EXPECT_EQ(f.array()[PAGE], 0xFFFF) << "nothing programmed before the confirm";
    write({{SECTOR + 0x1234, 0x29}});
    const uint16_t s1 = read(PAGE + 31), s2 = read(PAGE + 31);
    EXPECT_EQ(s1 & DQ7, DQ7) << "DQ7: the complement of the last word's";
    EXPECT_NE(s1 & DQ6, s2 & DQ6) << "DQ6 toggles";
    EXPECT_EQ(s1 & (DQ5 | DQ1), 0);
    now += 240; // a full buffer's typical time
    EXPECT_FALSE(f.busy(now));
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(read(PAGE + i), i == 3 ? (0x00FF & data[i]) : data[i]) << "word " << i;
    EXPECT_EQ(read(PAGE - 1), 0xFFFF);
    EXPECT_EQ(read(PAGE + 32), 0xFFFF);
    EXPECT_TRUE(log.empty());
}

TEST_F(Buffered, AShortBufferProgramsOnlyItsWords) {
    load(PAGE + 8, {0x0102, 0x0304, 0x0506});
    write({{SECTOR, 0x29}});
    now += 240;
    EXPECT_EQ(read(PAGE + 7), 0xFFFF);
    EXPECT_EQ(read(PAGE + 8), 0x0102);
    EXPECT_EQ(read(PAGE + 10), 0x0506);
    EXPECT_EQ(read(PAGE + 11), 0xFFFF);
}

// The loads the part refuses: it aborts, programs nothing, reads status
// with DQ1 set and takes nothing but the abort reset.
struct AbortCase {
    const char *name;
    std::vector<W> after_unlock;
    friend void PrintTo(const AbortCase &c, std::ostream *os) { *os << c.name; }
};

class BufferAbort : public Buffered, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(BufferAbort, ProgramsNothingAndWaitsForTheAbortReset) {
    write({{0x555, 0xAA}, {0x2AA, 0x55}});
    for (const W &c : GetParam().after_unlock) write({c});
    const uint16_t s1 = read(PAGE), s2 = read(PAGE);
    EXPECT_EQ(s1 & DQ1, DQ1) << "DQ1: write-to-buffer abort";
    EXPECT_NE(s1 & DQ6, s2 & DQ6);
    EXPECT_TRUE(f.buffer_aborted());
    now += 10000;
    write({{0, 0xF0}});
    EXPECT_TRUE(f.buffer_aborted()) << "a plain reset does not leave the abort";
    EXPECT_EQ(log.count(FaultKind::write_while_busy), 1u);
    abort_reset();
    EXPECT_FALSE(f.buffer_aborted());
    for (uint32_t w = PAGE - 32; w < PAGE + 64; ++w) ASSERT_EQ(read(w), 0xFFFF) << "word " << std::hex << w;
    // And the part programs again.
    load(PAGE, {0x4242});
    write({{PAGE, 0x29}});
    now += 240;
    EXPECT_EQ(read(PAGE), 0x4242);
}

INSTANTIATE_TEST_SUITE_P(
    Loads, BufferAbort,
    ::testing::Values(
        AbortCase{"CountOverTheBuffer", {{SECTOR, 0x25}, {SECTOR, 32}}},
        AbortCase{"CountInAnotherSector", {{SECTOR, 0x25}, {SECTOR + 0x10000, 1}}},
        AbortCase{"WordOutsideThePage", {{SECTOR, 0x25}, {SECTOR, 1}, {PAGE + 31, 0x0000}, {PAGE + 32, 0x0000}}},
        AbortCase{"WordInAnotherSector", {{SECTOR, 0x25}, {SECTOR, 0}, {SECTOR + 0x10000 + 0x40, 0x0000}}},
        AbortCase{"MoreWordsThanCounted", {{SECTOR, 0x25}, {SECTOR, 0}, {PAGE, 0x0000}, {PAGE + 1, 0x0000}}},
        AbortCase{"ConfirmInAnotherSector", {{SECTOR, 0x25}, {SECTOR, 0}, {PAGE, 0x0000}, {SECTOR + 0x10000, 0x29}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NoWriteBuffer, APartWithoutOneTakesNoBufferCommand) {
    AmdFlash f{*find_sim_part("am29lv800bb")};
    uint64_t now = 0;
    for (W c : {W{0x555, 0xAA}, W{0x2AA, 0x55}, W{0x8000, 0x25}, W{0x8000, 0}, W{0x8000, 0x0000}, W{0x8000, 0x29}})
        f.write(c.address, c.data, ++now);
    now += 1000;
    f.begin_read(++now);
    EXPECT_EQ(f.read(0x8000, now), 0xFFFF);
    EXPECT_FALSE(f.buffer_aborted());
    EXPECT_EQ(f.mode(), AmdFlash::Mode::read_array);
}

// buffer-abort=WORDADDR through the bus: the buffer program holding that
// word aborts once; after the abort reset the same load programs.
class BufferAbortOption : public PartBusTest {
  protected:
    void SetUp() override { open("part=s29gl128p,buffer-abort=30045"); }
    void buffer_program(uint32_t first, uint16_t count) {
        unlock_amd();
        write(first, 0x25);
        write(first, static_cast<uint16_t>(count - 1));
        for (uint16_t i = 0; i < count; ++i) write(first + i, static_cast<uint16_t>(0xA000 + i));
        write(first, 0x29);
    }
};

TEST_F(BufferAbortOption, AbortsTheBufferHoldingTheWordOnce) {
    r.set_record_writes(true);
    buffer_program(PAGE, 32);
    EXPECT_EQ(r.writes().size(), 2u + 2u + 32u + 1u) << "one bus write per word";
    EXPECT_EQ(read(PAGE + 31) & DQ1, DQ1);
    EXPECT_EQ(cells()[PAGE + 5], 0xFFFF);
    unlock_amd();
    write(0x555, 0xF0);
    EXPECT_EQ(read(PAGE), 0xFFFF) << "array again, nothing programmed";
    buffer_program(PAGE, 32);
    EXPECT_EQ(read(PAGE + 5), 0xA005) << "the retry takes";
    EXPECT_EQ(read(PAGE + 31), 0xA01F);
    buffer_program(PAGE + 32, 32);
    EXPECT_EQ(read(PAGE + 32), 0xA000) << "other buffers were never touched by the fault";
    EXPECT_TRUE(r.faults().empty());
}

} // namespace
