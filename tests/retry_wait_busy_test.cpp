// The retry of a full verify waits until the flash can take commands: a
// slow word's first program runs the longest time the flash's CFI table
// gives a word, and the retry's first command must not reach the flash
// before then. A command written while the word still programs would be
// ignored, and the simulated receiver records it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/script_commands.h"
#include "tests/sim_fixture.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"

namespace {

constexpr uint32_t CPU_BASE = 0xBFC00000;
constexpr uint32_t BLOCK_WORDS = 0x1000; // an 8 KiB boot block
constexpr uint32_t WRITTEN = 8;          // the image's words that are not FFFF, the slow one last

// Parts whose PRI 1.0 table leaves bypass to be tried, here on parts that
// ignore it (no-bypass): the tool programs by four cycles, no bypass exit
// follows the last word, so the flash is left alone from the slow word's
// program until the verify's retry.
struct SlowBlock {
    const char *name;
    const char *part;
    uint32_t first_word; // of an 8 KiB block
};

void PrintTo(const SlowBlock &c, std::ostream *os) { *os << c.name; }

class RetryAfterASlowWord : public SimFixture, public ::testing::WithParamInterface<SlowBlock> {
  protected:
    std::string sim_options() const override {
        char text[64];
        std::snprintf(text, sizeof text, "part=%s,no-bypass,slow=%X", GetParam().part, GetParam().first_word + WRITTEN - 1);
        return text;
    }
    TempDir dir;
};

TEST_P(RetryAfterASlowWord, WaitsOutItsProgramAndRecordsNoBusyWrite) {
    // Typical 2^17 us, maximum 2^7 times that: about 16.8 s, longer than
    // the programming and the full verify of the block together, so only
    // the retry's own wait lets the slow program end first.
    set_cfi_word(0x1F, 0x11);
    set_cfi_word(0x23, 0x07);
    std::vector<uint16_t> words(BLOCK_WORDS, 0xFFFF);
    for (uint32_t i = 0; i < WRITTEN; ++i) words[i] = test_words::image_word(i);
    const std::string image = dir.file("img.bin");
    write_bytes(image, test_images::image_bytes(CPU_BASE + 2 * GetParam().first_word, 2 * BLOCK_WORDS, words));

    ScriptRequest request;
    std::string error;
    ASSERT_TRUE(parse_script_command("program", {image}, true, true, &request, &error)) << error;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = run_script_command(request);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(faults(), std::vector<std::string>{});
    for (uint32_t i = 0; i < BLOCK_WORDS; ++i)
        ASSERT_EQ(flash_word(GetParam().first_word + i), words[i]) << "word " << std::hex << i;
}

INSTANTIATE_TEST_SUITE_P(
    Parts, RetryAfterASlowWord,
    ::testing::Values(SlowBlock{"BottomBootAmd", "am29lv800bb", 0x2000},
                      SlowBlock{"TopBootSt", "m29w160et", 0xFC000}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
