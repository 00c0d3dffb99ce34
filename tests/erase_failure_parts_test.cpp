// An erase the flash reports as failed is never a done erase, on any part
// the simulated receiver carries: an AMD part's time limit (DQ5 while DQ6
// toggles) and an Intel part's status register (SR5). The erase job and the
// program job both stop at that block: the block before it is done, the
// failed one and the next keep their words.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_words::former_word;
using test_words::image_word;

constexpr uint32_t CPU_BASE = 0xBFC00000;

struct FailedBlock {
    const char *name;
    const char *part;
    uint32_t bytes;       // the part's size
    const char *option;   // the fault, in the part's own block numbers or words
    // Byte offsets: the block before the failing one, the failing one, the
    // one after it, and the end of that one.
    uint32_t before_at, failing_at, next_at, end_at;
    int status;
    const char *named;    // in the error output
};

void PrintTo(const FailedBlock &c, std::ostream *os) { *os << c.name; }

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

Bytes words_file(uint32_t words, uint16_t (*word)(uint32_t)) {
    std::vector<uint16_t> w(words);
    for (uint32_t i = 0; i < words; ++i) w[i] = word(i);
    Bytes b;
    test_images::append_words(&b, w);
    return b;
}

uint16_t word_at(const Bytes &flash, uint32_t w) { return uint16_t(flash[2 * w] << 8 | flash[2 * w + 1]); }

class FailedBlockErase : public ::testing::TestWithParam<FailedBlock> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        write_bytes(flash, words_file(GetParam().bytes / 2, former_word));
    }
    RunResult run(std::vector<std::string> args) const {
        const FailedBlock &c = GetParam();
        args.insert(args.begin(), {"--quiet", "--cable", "sim:" + flash + ",part=" + c.part + "," + c.option});
        return run_flashbox(args);
    }
    // The words from the failing block on are the former ones, and the
    // block before holds what want says.
    void expect_flash(uint16_t (*want)(uint32_t)) const {
        const FailedBlock &c = GetParam();
        const Bytes now = file_bytes(flash);
        ASSERT_EQ(now.size(), size_t(c.bytes));
        for (uint32_t w = c.before_at / 2; w < c.failing_at / 2; ++w)
            ASSERT_EQ(word_at(now, w), want(w - c.before_at / 2)) << "block before, word " << std::hex << w;
        for (uint32_t w = c.failing_at / 2; w < c.end_at / 2; ++w)
            ASSERT_EQ(word_at(now, w), former_word(w)) << "word " << std::hex << w;
    }
    TempDir dir;
    std::string flash = dir.file("flash.bin");
};

uint16_t erased(uint32_t) { return 0xFFFF; }

TEST_P(FailedBlockErase, StopsTheEraseJobAtThatBlock) {
    const FailedBlock &c = GetParam();
    RunResult r = run({"erase", "--address", hex(CPU_BASE + c.before_at), "--length",
                       "0x" + hex(c.end_at - c.before_at)});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("borrado:"), std::string::npos) << r.out;
    expect_flash(erased);
}

TEST_P(FailedBlockErase, StopsTheProgramJobAtThatBlock) {
    const FailedBlock &c = GetParam();
    const uint32_t words = (c.end_at - c.before_at) / 2;
    write_bytes(dir.file("img.bin"),
                test_images::image_bytes(CPU_BASE + c.before_at, 2 * words, test_images::image_words(words)));
    RunResult r = run({"program", dir.file("img.bin")});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("programado:"), std::string::npos) << r.out;
    expect_flash(image_word);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, FailedBlockErase,
    ::testing::Values(
        // Bottom boot: 16K, 8K, 8K, 32K, ...; block 1 is the first 8 KiB one.
        FailedBlock{"Dq5OnAnEightKilobyteBootBlock", "am29lv800bb", 0x100000, "dq5=1", 0x0, 0x4000, 0x6000, 0x8000,
                    1, "la flash no pudo borrar el bloque 1 (DQ5, limite de tiempo)"},
        // 16K, 8K, 8K, 32K, then 64 KiB blocks: block 4 is the first of those.
        FailedBlock{"Dq5OnATwoMebibytePart", "am29lv160db", 0x200000, "dq5=4", 0x8000, 0x10000, 0x20000, 0x30000,
                    1, "la flash no pudo borrar el bloque 4 (DQ5, limite de tiempo)"},
        // 128 KiB uniform blocks, programmed through the write buffer.
        FailedBlock{"Dq5OnAWriteBufferPart", "s29gl128p", 0x1000000, "dq5=2", 0x20000, 0x40000, 0x60000, 0x80000,
                    1, "la flash no pudo borrar el bloque 2 (DQ5, limite de tiempo)"},
        // 8 x 8K then 64 KiB blocks: block 9 begins at 0x20000 (word 0x10000).
        FailedBlock{"IntelStatusRegisterEraseError", "28f320b3b", 0x400000, "intel-erase-fail=10002", 0x10000,
                    0x20000, 0x30000, 0x40000, 3,
                    "no pudo borrar el bloque 9 en BFC20000 (registro de estado A0: error de borrado)"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
