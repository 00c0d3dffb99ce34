// program --backup copies the whole flash that answers before anything is
// erased, whatever its size: on parts larger than the menu's 1 MiB the copy
// holds every word of them, in the image's form (header, or words alone
// with --raw).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_words::former_word;

constexpr uint32_t CPU_BASE = 0xBFC00000;
// The image's place: the start of a block on every part below.
constexpr uint32_t IMAGE_AT = 0x20000;
constexpr uint32_t IMAGE_WORDS = 0x100;

struct BackupCase {
    const char *name;
    const char *part; // "" for the receiver's own part
    uint32_t bytes;
    bool raw;
};

void PrintTo(const BackupCase &c, std::ostream *os) { *os << c.name; }

Bytes former_flash(uint32_t bytes) {
    std::vector<uint16_t> words(bytes / 2);
    for (uint32_t w = 0; w < words.size(); ++w) words[w] = former_word(w);
    Bytes b;
    test_images::append_words(&b, words);
    return b;
}

class ProgramBackup : public ::testing::TestWithParam<BackupCase> {};

TEST_P(ProgramBackup, HoldsTheWholeFlashAsItWasBeforeTheJob) {
    const BackupCase &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const Bytes former = former_flash(c.bytes);
    write_bytes(dir.file("flash.bin"), former);
    const std::vector<uint16_t> words = test_images::image_words(IMAGE_WORDS);
    Bytes image;
    if (c.raw) test_images::append_words(&image, words);
    else image = test_images::image_bytes(CPU_BASE + IMAGE_AT, 2 * IMAGE_WORDS, words);
    write_bytes(dir.file("img.bin"), image);

    std::string cable = "sim:" + dir.file("flash.bin") + (*c.part ? std::string(",part=") + c.part : "");
    std::vector<std::string> args{"--quiet", "--cable", cable, "program", dir.file("img.bin"), "--backup",
                                  dir.file("before.bin")};
    if (c.raw) args.insert(args.end(), {"--raw", "--address", "0xBFC20000"});
    RunResult r = run_flashbox(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    Bytes expected = c.raw ? Bytes{} : test_images::image_header(CPU_BASE, c.bytes);
    expected.insert(expected.end(), former.begin(), former.end());
    const Bytes backup = file_bytes(dir.file("before.bin"));
    EXPECT_EQ(backup.size(), expected.size());
    EXPECT_TRUE(backup == expected) << "the backup is not the flash as it was";
    // The job itself went ahead: the image is in the flash now.
    const Bytes now = file_bytes(dir.file("flash.bin"));
    ASSERT_EQ(now.size(), size_t(c.bytes));
    EXPECT_EQ(now[IMAGE_AT] << 8 | now[IMAGE_AT + 1], words[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, ProgramBackup,
    ::testing::Values(BackupCase{"OneMebibyteMenuPart", "", 0x100000, false},
                      BackupCase{"TwoMebibytes", "am29lv160db", 0x200000, false},
                      BackupCase{"TwoMebibytesRaw", "am29lv160db", 0x200000, true},
                      BackupCase{"SixteenMebibytes", "s29gl128p", 0x1000000, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
