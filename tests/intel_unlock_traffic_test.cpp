// The Intel parts' jobs on the flash bus (their --trace): the tool unlocks a
// block (60, D0 at the block) only where the part's table says its blocks
// lock, the C3's instant individual locking. The B3 has no lock bits, and
// its job sends no lock command at all; both jobs leave the image in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/support/flash_file.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"
#include "tests/vcd_bus.h"

namespace {

constexpr uint32_t CPU_BASE = 0xBFC00000;
constexpr uint32_t PART_WORDS = 0x200000;
// Two 8 KiB boot blocks, 1 and 2 (words 0x1000 to 0x2FFF).
constexpr uint32_t FIRST_WORD = 0x1000, WORDS = 0x2000, BLOCK_WORDS = 0x1000;

struct UnlockCase {
    const char *part;
    bool unlocks;
};

class IntelUnlockTraffic : public ::testing::TestWithParam<UnlockCase> {};

uint16_t sparse(uint32_t i) { return i % 512 < 2 ? test_words::image_word(i) : 0xFFFF; }

TEST_P(IntelUnlockTraffic, UnlocksOnlyWhereTheTableSaysBlocksLock) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string flash = dir.file("flash.bin");
    write_bytes(flash, flash_file::flash_bytes(test_words::former_word, PART_WORDS));
    std::vector<uint16_t> words(WORDS);
    for (uint32_t i = 0; i < WORDS; ++i) words[i] = sparse(i);
    write_bytes(dir.file("img.bin"), test_images::image_bytes(CPU_BASE + 2 * FIRST_WORD, 2 * WORDS, words));
    RunResult r = run_flashbox({"--quiet", "--cable", std::string("sim:") + flash + ",part=" + GetParam().part,
                                "--trace", dir.file("t.vcd"), "program", dir.file("img.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto now = file_bytes(flash);
    for (uint32_t w = 0; w < PART_WORDS; ++w) {
        const bool inside = w >= FIRST_WORD && w < FIRST_WORD + WORDS;
        ASSERT_EQ(flash_file::word_at(now, w), inside ? words[w - FIRST_WORD] : test_words::former_word(w)) << w;
    }

    // Every lock-setup cycle (60), and what follows it.
    const BusTrace bus = bus_of_vcd(dir.file("t.vcd"));
    std::vector<WriteSeen> unlocks;
    int lock_setups = 0;
    for (size_t i = 0; i < bus.writes.size(); ++i) {
        if (bus.writes[i].data != 0x60) continue;
        ++lock_setups;
        if (i + 1 < bus.writes.size() && bus.writes[i + 1] == WriteSeen{bus.writes[i].word_address, 0xD0})
            unlocks.push_back(bus.writes[i]);
    }
    if (!GetParam().unlocks) {
        EXPECT_EQ(lock_setups, 0) << "no lock command reaches a part without lock bits";
        return;
    }
    const std::vector<WriteSeen> blocks = {{FIRST_WORD, 0x60}, {FIRST_WORD + BLOCK_WORDS, 0x60}};
    EXPECT_EQ(unlocks, blocks) << "one unlock per block, at the block, before its erase";
    EXPECT_EQ(lock_setups, 2);
}

INSTANTIATE_TEST_SUITE_P(Parts, IntelUnlockTraffic,
                         ::testing::Values(UnlockCase{"28f320c3b", true}, UnlockCase{"28f320b3b", false}),
                         [](const auto &info) { return std::string(info.param.part); });

} // namespace
