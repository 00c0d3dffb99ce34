// Parts whose AMD table is older than 1.4 say nothing of unlock bypass: the
// job programs its first word in bypass and reads it back. A part that took
// it keeps bypass for every word; one that ignored the cycles (no-bypass)
// gets that word and the rest in four cycles. Either way every word lands.
// Counted on the flash bus of the job's --trace.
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
constexpr uint32_t PROGRAMMED = 8; // words of the image that are not FFFF

struct BypassCase {
    const char *name;
    const char *part;
    uint32_t bytes;       // the part's size
    uint32_t block_bytes; // block 0, the image's whole extent
    bool no_bypass;
    int bypass_entries;   // AA, 55, 20
    int bypass_words;     // A0 at 555 without the unlock cycles before it
    int four_cycle_words; // AA, 55, A0
};

void PrintTo(const BypassCase &c, std::ostream *os) { *os << c.name; }

class BypassTry : public ::testing::TestWithParam<BypassCase> {};

TEST_P(BypassTry, FirstWordTellsAndEveryWordLands) {
    const BypassCase &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string flash = dir.file("flash.bin");
    write_bytes(flash, flash_file::flash_bytes(test_words::former_word, c.bytes / 2));
    std::vector<uint16_t> words(c.block_bytes / 2, 0xFFFF);
    for (uint32_t i = 0; i < PROGRAMMED; ++i) words[i * 3] = test_words::image_word(i);
    write_bytes(dir.file("img.bin"), test_images::image_bytes(CPU_BASE, c.block_bytes, words));
    std::string cable = "sim:" + flash + ",part=" + c.part + (c.no_bypass ? ",no-bypass" : "");
    RunResult r = run_flashbox({"--quiet", "--cable", cable, "--trace", dir.file("t.vcd"), "program", dir.file("img.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto now = file_bytes(flash);
    for (uint32_t w = 0; w < c.bytes / 2; ++w)
        ASSERT_EQ(flash_file::word_at(now, w), w < words.size() ? words[w] : test_words::former_word(w)) << std::hex << w;

    const BusTrace bus = bus_of_vcd(dir.file("t.vcd"));
    int entries = 0, bypass_words = 0, four_cycle = 0;
    const auto &ws = bus.writes;
    for (size_t i = 0; i < ws.size(); ++i) {
        if ((ws[i].data & 0xFF) != 0xA0 && (ws[i].data & 0xFF) != 0x20) continue;
        if (ws[i].word_address != 0x555) continue;
        const bool unlocked = i >= 2 && ws[i - 2] == WriteSeen{0x555, 0xAA} && ws[i - 1] == WriteSeen{0x2AA, 0x55};
        if ((ws[i].data & 0xFF) == 0x20) entries += unlocked ? 1 : 0;
        else if (unlocked) ++four_cycle;
        else ++bypass_words;
    }
    EXPECT_EQ(entries, c.bypass_entries);
    EXPECT_EQ(bypass_words, c.bypass_words);
    EXPECT_EQ(four_cycle, c.four_cycle_words);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, BypassTry,
    ::testing::Values(
        // PRI 1.1, 8 KiB block 0.
        BypassCase{"mx29lv640eb_takes_bypass", "mx29lv640eb", 8u << 20, 8192, false, 1, PROGRAMMED, 0},
        BypassCase{"mx29lv640eb_without_bypass", "mx29lv640eb", 8u << 20, 8192, true, 1, 1, PROGRAMMED},
        // PRI 1.3, 64 KiB block 0.
        BypassCase{"am29lv320dt_takes_bypass", "am29lv320dt", 4u << 20, 65536, false, 1, PROGRAMMED, 0},
        BypassCase{"am29lv320dt_without_bypass", "am29lv320dt", 4u << 20, 65536, true, 1, 1, PROGRAMMED}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
