// An image may start and end at any word: the words of its first and last
// blocks outside it are read first and programmed back, on the menu's part
// and on a boot-block part. The image's words are in the flash, every
// other word is as it was, and read and verify take the same addresses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/support/flash_file.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_words::former_word;
using test_words::image_word;

constexpr uint32_t CPU_BASE = 0xBFC00000;

std::string hex_text(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

struct Placement {
    const char *name;
    const char *part; // simulator option, "" for the menu's part
    uint32_t first;   // word address
    uint32_t count;
    bool raw;
};
void PrintTo(const Placement &c, std::ostream *os) { *os << c.name; }
class ImageAnywhere : public ::testing::TestWithParam<Placement> {};

TEST_P(ImageAnywhere, ChangesTheImagesWordsAndNoOther) {
    const Placement &c = GetParam();
    TempDir dir;
    const std::string flash = dir.file("flash.bin");
    write_bytes(flash, flash_file::flash_bytes(former_word));
    std::vector<uint16_t> words(c.count);
    for (uint32_t i = 0; i < c.count; ++i) words[i] = image_word(i);
    const uint32_t cpu = CPU_BASE + 2 * c.first;
    Bytes image = test_images::image_bytes(cpu, 2 * c.count, words);
    if (c.raw) image.erase(image.begin(), image.begin() + 12);
    write_bytes(dir.file("img.bin"), image);
    const std::string cable = std::string("sim:") + flash + (c.part[0] ? std::string(",") + c.part : "");
    std::vector<std::string> where;
    if (c.raw) where = {"--raw", "--address", hex_text(cpu)};

    std::vector<std::string> program = {"--cable", cable, "--quiet", "program", dir.file("img.bin")};
    program.insert(program.end(), where.begin(), where.end());
    RunResult p = run_flashbox(program);
    ASSERT_EQ(p.status, 0) << p.err;
    const Bytes now = file_bytes(flash);
    ASSERT_EQ(now.size(), 2 * size_t(flash_file::FLASH_WORDS));
    for (uint32_t w = 0; w < flash_file::FLASH_WORDS; ++w) {
        const bool in = w >= c.first && w < c.first + c.count;
        ASSERT_EQ(flash_file::word_at(now, w), in ? image_word(w - c.first) : former_word(w)) << "word " << w;
    }

    std::vector<std::string> verify = {"--cable", cable, "--quiet", "verify", dir.file("img.bin")};
    verify.insert(verify.end(), where.begin(), where.end());
    RunResult v = run_flashbox(verify);
    EXPECT_EQ(v.status, 0) << v.out << v.err;

    std::vector<std::string> read = {"--cable", cable, "--quiet", "read", dir.file("back.bin"), "--address",
                                     hex_text(cpu), "--length", std::to_string(2 * c.count)};
    if (c.raw) read.push_back("--raw");
    RunResult r = run_flashbox(read);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_bytes(dir.file("back.bin")) == image);
}

// The menu's part: 64 KiB sectors (0x8000 words). am29lv800bb: 16, 8, 8
// and 32 KiB boot blocks (words 0, 0x2000, 0x3000, 0x4000), then 64 KiB.
INSTANTIATE_TEST_SUITE_P(
    Places, ImageAnywhere,
    ::testing::Values(Placement{"StartsInsideASector", "", 3 * 0x8000 + 0x100, 2 * 0x8000 - 0x100, false},
                      Placement{"EndsInsideASector", "", 2 * 0x8000, 0x8000 + 0x200, false},
                      Placement{"StartsAndEndsInsideSectors", "", 2 * 0x8000 + 0x300, 2 * 0x8000, false},
                      Placement{"WithinOneSector", "", 6 * 0x8000 + 0x40, 0x100, false},
                      Placement{"RawAtAnAddressInsideASector", "", 9 * 0x8000 + 0x7F00, 0x200, true},
                      Placement{"BootBlockStartsInsideABootBlock", "part=am29lv800bb", 0x2080, 0x1F80, false},
                      Placement{"BootBlockEndsInsideABootBlock", "part=am29lv800bb", 0x2000, 0x1100, false},
                      Placement{"BootBlockAcrossBootBlocks", "part=am29lv800bb", 0x2080, 0x3000, false},
                      Placement{"BootBlockWithinOneBlock", "part=am29lv800bb", 0x10, 0x20, false},
                      Placement{"BootBlockIntoTheFirstBigBlock", "part=am29lv800bb", 0x7F00, 0x400, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
