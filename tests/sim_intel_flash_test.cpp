// The simulated parts of Intel's command set: status register, its error
// bits, the 28F320C3B's block locking, and the 28F320B3B without lock bits.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/intel_flash.h"
#include "tests/clocked_chip.h"
#include "tests/sim_part_bus.h"

namespace {

using W = BusCycle;

// Status register bits as the datasheet numbers them.
constexpr uint16_t SR7 = 0x80, SR5 = 0x20, SR4 = 0x10, SR1 = 0x02;
constexpr uint32_t BOOT_BLOCK_2 = 0x2000;   // the third 8 KiB block (words 0x2000-0x2FFF)
constexpr uint32_t MAIN_BLOCK_0 = 0x8000;   // the first 64 KiB block (words 0x8000-0xFFFF)

class Intel : public ClockedChip<IntelFlash> {
  protected:
    Intel() : ClockedChip(*find_sim_part("28f320c3b")) {}
    void unlock(uint32_t block_word) { write({{block_word, 0x60}, {block_word, 0xD0}}); }
    void program(uint32_t word, uint16_t data) {
        write({{word, 0x40}, {word, data}});
        now += 1000;
    }
    void erase(uint32_t word) {
        write({{word, 0x20}, {word, 0xD0}});
        now += 2000000;
    }
    void array_mode() { write({{0, 0xFF}}); }
};

TEST_F(Intel, EveryBlockIsLockedAtPowerUp) {
    for (int b = 0; b < f.block_count(); ++b) EXPECT_TRUE(f.locked(b)) << "block " << b;
    write({{0, 0x90}});
    // The lock word sits at offset 2 from the block's start: bit 0 means locked, bit 1 locked
    // down, as the 0x0003 in LockAndLockDown shows.
    EXPECT_EQ(read(BOOT_BLOCK_2 + 2), 0x0001) << "the identifier's lock word";
}

// A program or erase on a locked block changes nothing and says why.
struct LockedCase {
    const char *name;
    std::vector<W> command;
    uint16_t status;
    friend void PrintTo(const LockedCase &c, std::ostream *os) { *os << c.name; }
};

class IntelLocked : public Intel, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(IntelLocked, ChangesNothingAndSetsSr1) {
    // Set through the array so that the lock does not apply. A program of 0 that got through would
    // show at word 7 or 8, and an erase would turn word 7 into 0xFFFF, so the two reads below
    // cover the three commands.
    f.array()[MAIN_BLOCK_0 + 7] = 0x1234;
    for (const W &c : GetParam().command) write({c});
    now += 2000000;
    EXPECT_EQ(read(0), SR7 | GetParam().status) << "status, read at any address";
    array_mode();
    EXPECT_EQ(read(MAIN_BLOCK_0 + 7), 0x1234);
    EXPECT_EQ(read(MAIN_BLOCK_0 + 8), 0xFFFF);
    // 70 brings back the status view that array_mode() left, so the next read sees the register
    // and not the cell at word 0.
    write({{0, 0x50}, {0, 0x70}});
    EXPECT_EQ(read(0), SR7) << "50 clears the error bits";
    EXPECT_TRUE(log.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, IntelLocked,
    ::testing::Values(LockedCase{"Program", {{MAIN_BLOCK_0 + 7, 0x40}, {MAIN_BLOCK_0 + 7, 0x0000}}, SR1 | SR4},
                      LockedCase{"AlternateProgram", {{MAIN_BLOCK_0 + 8, 0x10}, {MAIN_BLOCK_0 + 8, 0x0000}}, SR1 | SR4},
                      LockedCase{"Erase", {{MAIN_BLOCK_0, 0x20}, {MAIN_BLOCK_0 + 0x100, 0xD0}}, SR1 | SR5}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Intel, UnlockOpensOneBlockForProgramAndErase) {
    unlock(BOOT_BLOCK_2 + 0x800); // any word of the block
    EXPECT_FALSE(f.locked(2));
    EXPECT_TRUE(f.locked(1));
    EXPECT_TRUE(f.locked(3));
    program(BOOT_BLOCK_2 + 5, 0x0FF0);
    EXPECT_EQ(read(0x12345), SR7) << "a program leaves the part reading status";
    array_mode();
    EXPECT_EQ(read(BOOT_BLOCK_2 + 5), 0x0FF0);
    // 0x0FF0 & 0xF00F = 0x0000; a model that just stored the data would read 0xF00F.
    program(BOOT_BLOCK_2 + 5, 0xF00F);
    array_mode();
    EXPECT_EQ(read(BOOT_BLOCK_2 + 5), 0x0000) << "programs clear bits only";

    // The neighbours are zeroed because an erase shows only on cells that are not already 0xFFFF;
    // words 0x1FFF and 0x3000 are the nearest ones outside the block.
    f.array()[BOOT_BLOCK_2 - 1] = 0x0000; // the block below
    f.array()[BOOT_BLOCK_2 + 0x1000] = 0x0000; // the block above
    erase(BOOT_BLOCK_2 + 0x10);
    EXPECT_EQ(read(0), SR7);
    array_mode();
    EXPECT_EQ(read(BOOT_BLOCK_2), 0xFFFF);
    EXPECT_EQ(read(BOOT_BLOCK_2 + 5), 0xFFFF);
    EXPECT_EQ(read(BOOT_BLOCK_2 + 0xFFF), 0xFFFF);
    EXPECT_EQ(read(BOOT_BLOCK_2 - 1), 0x0000);
    EXPECT_EQ(read(BOOT_BLOCK_2 + 0x1000), 0x0000);
    EXPECT_TRUE(log.empty());
}

TEST_F(Intel, LockAndLockDown) {
    unlock(MAIN_BLOCK_0);
    write({{MAIN_BLOCK_0, 0x60}, {MAIN_BLOCK_0, 0x01}});
    EXPECT_TRUE(f.locked(8));
    unlock(MAIN_BLOCK_0);
    write({{MAIN_BLOCK_0, 0x60}, {MAIN_BLOCK_0 + 0x10, 0x2F}});
    EXPECT_TRUE(f.locked_down(8));
    unlock(MAIN_BLOCK_0);
    EXPECT_TRUE(f.locked(8)) << "a locked-down block stays locked (WP# low)";
    write({{0, 0x90}});
    EXPECT_EQ(read(MAIN_BLOCK_0 + 2), 0x0003);
    EXPECT_EQ(read(0), 0x0089);
    EXPECT_EQ(read(1), 0x88C5);
}

TEST_F(Intel, BusyReadsStatusWithSr7LowAndTakesOnlyReadStatus) {
    unlock(MAIN_BLOCK_0);
    // Written out instead of calling erase(), which would move the clock past the busy time.
    write({{MAIN_BLOCK_0, 0x20}, {MAIN_BLOCK_0, 0xD0}});
    EXPECT_EQ(read(MAIN_BLOCK_0) & SR7, 0);
    write({{0, 0x70}});
    EXPECT_TRUE(log.empty()) << "read status is taken while busy";
    write({{0, 0xFF}});
    EXPECT_EQ(log.count(FaultKind::write_while_busy), 1u);
    EXPECT_EQ(read(MAIN_BLOCK_0) & SR7, 0) << "still busy, still status";
    // The confirm came at time 4 and now is 8, so this lands at 1000008, past the end at 1000004.
    now += 1000000; // the part's typical block erase
    EXPECT_EQ(read(MAIN_BLOCK_0), SR7);
}

TEST_F(Intel, AnEraseWithoutItsConfirmIsASequenceError) {
    // Unlocked first so that the lock cannot be why the block survives; the zeroed word would read
    // 0xFFFF had the erase run.
    unlock(MAIN_BLOCK_0);
    f.array()[MAIN_BLOCK_0] = 0x0000;
    write({{MAIN_BLOCK_0, 0x20}, {MAIN_BLOCK_0, 0xFF}});
    now += 2000000;
    EXPECT_EQ(read(0), SR7 | SR5 | SR4);
    array_mode();
    EXPECT_EQ(read(MAIN_BLOCK_0), 0x0000);
}

TEST_F(Intel, CfiAndArrayModes) {
    f.array()[0x10] = 0x4321;
    write({{0x55, 0x98}});
    EXPECT_EQ(read(0x10), 'Q');
    EXPECT_EQ(read(0x13), 0x0003);
    write({{0, 0xF0}});
    EXPECT_EQ(read(0x10), 'Q') << "F0 is no command of this set";
    array_mode();
    EXPECT_EQ(read(0x10), 0x4321);
}

// Locking by part: the C3 comes up with every block locked and takes the
// lock commands; the B3 has no lock bits (WP# and Vpp protect it), so its
// blocks program with no unlock and a lock command changes nothing.
struct LockingCase {
    const char *part;
    bool locked_at_power_up;
    bool lock_takes;
    uint16_t device;
};

class IntelLocking : public ClockedChip<IntelFlash>, public ::testing::WithParamInterface<LockingCase> {
  protected:
    IntelLocking() : ClockedChip(*find_sim_part(GetParam().part)) {}
};

TEST_P(IntelLocking, AsThePartsFamilyHasIt) {
    const LockingCase &c = GetParam();
    for (int b = 0; b < f.block_count(); ++b) ASSERT_EQ(f.locked(b), c.locked_at_power_up) << b;
    write({{MAIN_BLOCK_0 + 7, 0x40}, {MAIN_BLOCK_0 + 7, 0x1234}});
    now += 1000;
    EXPECT_EQ(read(0), c.locked_at_power_up ? SR7 | SR1 | SR4 : SR7) << "a program with no unlock first";
    write({{0, 0x50}, {BOOT_BLOCK_2, 0x60}, {BOOT_BLOCK_2, 0x01}});
    EXPECT_EQ(f.locked(2), c.lock_takes);
    write({{0, 0x90}});
    EXPECT_EQ(read(1), c.device);
    EXPECT_EQ(read(BOOT_BLOCK_2 + 2), c.lock_takes ? 0x0001 : 0x0000) << "the identifier's lock word";
    write({{0, 0xFF}});
    EXPECT_EQ(read(MAIN_BLOCK_0 + 7), c.locked_at_power_up ? 0xFFFF : 0x1234);
}

INSTANTIATE_TEST_SUITE_P(Parts, IntelLocking,
                         ::testing::Values(LockingCase{"28f320c3b", true, true, 0x88C5},
                                           LockingCase{"28f320b3b", false, false, 0x8897}),
                         [](const auto &info) { return std::string(info.param.part); });

// The failure options, through the bus.
class IntelFailure : public PartBusTest {};

TEST_F(IntelFailure, AProgramFailureSetsSr4AndLeavesTheWord) {
    open("part=28f320b3b,intel-program-fail=8011");
    write(0x8000, 0x60);
    write(0x8000, 0xD0);
    write(0x8010, 0x40);
    write(0x8010, 0x1234);
    EXPECT_EQ(read(0x8010), SR7) << "another word programs";
    write(0x8011, 0x40);
    write(0x8011, 0x1234);
    EXPECT_EQ(read(0x8011), SR7 | SR4);
    write(0, 0xFF);
    EXPECT_EQ(read(0x8010), 0x1234);
    EXPECT_EQ(read(0x8011), 0xFFFF);
    EXPECT_TRUE(r.faults().empty());
}

// A block locked down before the cable took over: its lock word says so,
// an unlock does not take, a program there sets SR1 and changes nothing;
// the block beside it unlocks as usual.
TEST_F(IntelFailure, ALockedDownBlockRefusesItsUnlock) {
    open("part=28f320c3b,locked-down=1802");
    write(0x1000, 0x90);
    EXPECT_EQ(read(0x1002), 0x0003) << "locked and locked down";
    EXPECT_EQ(read(0x2002), 0x0001) << "locked only";
    write(0, 0xFF);
    for (uint32_t block : {0x1000u, 0x2000u}) {
        write(block, 0x60);
        write(block, 0xD0);
    }
    write(0x1010, 0x40);
    write(0x1010, 0x1234);
    EXPECT_EQ(read(0x1010), SR7 | SR4 | SR1);
    write(0, 0x50);
    write(0x2010, 0x40);
    write(0x2010, 0x1234);
    EXPECT_EQ(read(0x2010), SR7);
    write(0, 0xFF);
    EXPECT_EQ(read(0x1010), 0xFFFF);
    EXPECT_EQ(read(0x2010), 0x1234);
}

TEST_F(IntelFailure, AnEraseFailureSetsSr5AndLeavesTheBlock) {
    open("part=28f320b3b,intel-erase-fail=1800");
    cells()[0x1000] = 0x0000; // block 1: 0x1000-0x1FFF
    cells()[0x2000] = 0x0000; // block 2
    for (uint32_t block : {0x1000u, 0x2000u}) {
        write(block, 0x60);
        write(block, 0xD0);
    }
    // The good block goes first: after the failing one SR5 would still be set, and the plain SR7
    // check would need a 50 before it.
    write(0x2000, 0x20);
    write(0x2000, 0xD0);
    r.advance_us(5000);
    EXPECT_EQ(read(0), SR7);
    write(0x1000, 0x20);
    write(0x1000, 0xD0);
    r.advance_us(5000);
    EXPECT_EQ(read(0), SR7 | SR5);
    write(0, 0xFF);
    EXPECT_EQ(read(0x1000), 0x0000);
    EXPECT_EQ(read(0x2000), 0xFFFF);
}

} // namespace
