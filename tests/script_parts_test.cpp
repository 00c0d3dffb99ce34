// The commands for scripts as whole processes against every flash the
// simulated receiver can carry (part=NAME): what info says of the part, a
// program of the whole flash, verified and read back; blocks in address
// order, a partly covered block keeping its other words, one small boot
// block erased alone; a write-buffer abort mended by the retry; the Intel
// part's status-register errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/support/flash_file.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"
#include "tests/untouched_flash.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_words::former_word;
using test_words::image_word;
using flash_file::flash_bytes;
using flash_file::word_at;

constexpr uint32_t CPU_BASE = 0xBFC00000;
constexpr uint32_t K = 1024;

struct Part {
    const char *name;
    uint32_t bytes;
    const char *info; // the geometry lines of info, in order
    // A small boot block: its number and its place (bytes from the flash's start).
    uint32_t small_block;
    uint32_t small_at, small_bytes;
};

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// A whole-flash image that programs a few words at both ends of every
// 8 KiB and leaves the rest blank: every block is erased and programmed,
// and the job stays short on the largest part.
uint16_t sparse_word(uint32_t w) {
    uint32_t at = w % 4096;
    return at < 8 || at >= 4088 ? image_word(w) : 0xFFFF;
}

class ScriptParts : public ::testing::TestWithParam<Part> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        write_bytes(flash, flash_bytes(former_word, GetParam().bytes / 2));
    }
    RunResult run(std::vector<std::string> args, const std::string &options = "") const {
        std::string cable = "sim:" + flash + ",part=" + GetParam().name + (options.empty() ? "" : "," + options);
        args.insert(args.begin(), {"--quiet", "--cable", cable});
        return run_flashbox(args);
    }
    // Every word outside [first, end) holds its former value, every word
    // inside what want says.
    void expect_flash(uint32_t first, uint32_t end, uint16_t (*want)(uint32_t)) const {
        const Bytes now = file_bytes(flash);
        ASSERT_EQ(now.size(), GetParam().bytes);
        for (uint32_t w = 0; w < GetParam().bytes / 2; ++w) {
            uint16_t expected = w >= first && w < end ? want(w) : former_word(w);
            ASSERT_EQ(word_at(now, w), expected) << GetParam().name << " word " << std::hex << w;
        }
    }
    TempDir dir;
    std::string flash = dir.file("flash.bin");
};

TEST_P(ScriptParts, InfoTellsTheGeometryInAddressOrder) {
    RunResult r = run({"info"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(GetParam().info), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tamano: " + std::to_string(GetParam().bytes) + "\n"), std::string::npos) << r.out;
}

TEST_P(ScriptParts, WholeFlashProgramVerifyAndRead) {
    const Part &c = GetParam();
    const uint32_t words = c.bytes / 2;
    const Bytes whole = flash_bytes(sparse_word, words);
    write_bytes(dir.file("whole.raw"), whole);
    RunResult p = run({"program", dir.file("whole.raw"), "--raw", "--verify", "none"});
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.err, "") << "no fault of the simulated receiver either";
    ASSERT_EQ(file_bytes(flash), whole);
    // Each pass of verify or read over a flash costs about five seconds a
    // MiB on sim:. Up to 2 MiB both go over all of it; on the larger parts
    // verify takes the first, the small and the last block, and read the
    // last block, where the highest address lines are at 1.
    if (c.bytes <= (2u << 20)) {
        RunResult v = run({"verify", dir.file("whole.raw"), "--raw"});
        EXPECT_EQ(v.status, 0) << v.out << v.err;
        RunResult r = run({"read", dir.file("back.raw"), "--raw"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(file_bytes(dir.file("back.raw")), whole) << "read takes the whole flash";
        return;
    }
    const std::string info = c.info;
    const std::string last = std::to_string(std::stoul(info.substr(info.find("bloques: ") + 9)) - 1);
    RunResult v = run({"verify", dir.file("whole.raw"), "--raw", "--sectors", "0," + std::to_string(c.small_block) + "," + last});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    // The last region's block size: the last "SIZExCOUNT" of the regiones line.
    const size_t regions_end = info.find('\n', info.find("regiones: "));
    const size_t last_region = info.rfind(' ', regions_end) + 1;
    const uint32_t last_bytes = uint32_t(std::stoul(info.substr(last_region)));
    RunResult r = run({"read", dir.file("top.raw"), "--raw", "--address", hex(CPU_BASE + c.bytes - last_bytes), "--length",
                       "0x" + hex(last_bytes)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file_bytes(dir.file("top.raw")), Bytes(whole.end() - last_bytes, whole.end()));
}

uint16_t erased(uint32_t) { return 0xFFFF; }

TEST_P(ScriptParts, EraseOfOneSmallBootBlockTouchesNothingElse) {
    const Part &c = GetParam();
    RunResult r = run({"erase", std::to_string(c.small_block)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "borrado: bloques " + std::to_string(c.small_block) + "\n");
    expect_flash(c.small_at / 2, (c.small_at + c.small_bytes) / 2, erased);
    // The same block by address and length; one byte short of it is refused.
    write_bytes(flash, flash_bytes(former_word, c.bytes / 2));
    RunResult by_address = run({"erase", "--address", hex(CPU_BASE + c.small_at), "--length",
                                "0x" + hex(c.small_bytes)});
    ASSERT_EQ(by_address.status, 0) << by_address.err;
    expect_flash(c.small_at / 2, (c.small_at + c.small_bytes) / 2, erased);
    write_bytes(flash, flash_bytes(former_word, c.bytes / 2));
    RunResult short_of_it = run({"erase", "--address", hex(CPU_BASE + c.small_at), "--length",
                                 "0x" + hex(c.small_bytes - 2)});
    EXPECT_EQ(short_of_it.status, 2) << short_of_it.err;
    expect_flash(0, 0, erased);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, ScriptParts,
    ::testing::Values(
        // Its table (PRI 1.0) has no bypass byte, but its codes are those of
        // the menu's part, which takes the unlock bypass commands. A 1.0
        // table's boot end comes from the device ID; tables before 1.4 leave
        // bypass to be tried.
        Part{"am29lv800bt", 1u << 20,
             "bloques: 19\nregiones: 65536x15, 32768x1, 8192x2, 16384x1\narranque: superior (por el identificador)\n"
             "comandos: AMD\nbufer: 0\nbypass: si (por el identificador)\n",
             17, 0xFA000, 8 * K},
        Part{"am29lv800bb", 1u << 20,
             "bloques: 19\nregiones: 16384x1, 8192x2, 32768x1, 65536x15\narranque: inferior (por el identificador)\n"
             "comandos: AMD\nbufer: 0\nbypass: por probar\n",
             1, 0x4000, 8 * K},
        Part{"am29lv160db", 2u << 20,
             "bloques: 35\nregiones: 16384x1, 8192x2, 32768x1, 65536x31\narranque: inferior (por el identificador)\n"
             "comandos: AMD\n",
             2, 0x6000, 8 * K},
        Part{"am29lv320dt", 4u << 20,
             "bloques: 71\nregiones: 65536x63, 8192x8\narranque: superior\ncomandos: AMD\nbufer: 0\nbypass: por probar\n", 64,
             0x3F2000, 8 * K},
        Part{"mx29lv640eb", 8u << 20,
             "bloques: 135\nregiones: 8192x8, 65536x127\narranque: inferior\ncomandos: AMD\nbufer: 0\nbypass: por probar\n",
             3, 0x6000, 8 * K},
        Part{"s29gl128p", 16u << 20,
             "bloques: 128\nregiones: 131072x128\narranque: uniforme\ncomandos: AMD\nbufer: 64\nbypass: por probar\n", 127,
             0xFE0000, 128 * K},
        Part{"m29w160et", 2u << 20,
             "bloques: 35\nregiones: 65536x31, 32768x1, 8192x2, 16384x1\narranque: superior (por el identificador)\n"
             "comandos: AMD\nbufer: 0\nbypass: por probar\n",
             33, 0x1FA000, 8 * K},
        Part{"28f320b3b", 4u << 20,
             "bloques: 71\nregiones: 8192x8, 65536x63\narranque: inferior\ncomandos: Intel\nbufer: 0\nbypass: no\n",
             5, 0xA000, 8 * K},
        Part{"28f320c3b", 4u << 20,
             "bloques: 71\nregiones: 8192x8, 65536x63\narranque: inferior\ncomandos: Intel\nbufer: 0\nbypass: no\n",
             6, 0xC000, 8 * K}),
    [](const auto &info) { return std::string(info.param.name); });

// A part and an image that covers part of a block: the block's other words
// are read first and programmed back, the blocks around it stay as they were.
struct Partial {
    const char *name;
    uint32_t bytes;
    uint32_t image_at, image_bytes; // from the flash's start
    const char *blocks;             // as the job names them
};

class ScriptPartialBlock : public ::testing::TestWithParam<Partial> {};

uint32_t partial_first = 0;
uint16_t image_from_partial(uint32_t w) { return image_word(w - partial_first); }

TEST_P(ScriptPartialBlock, KeepsTheOtherWordsOfTheBlock) {
    const Partial &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string flash = dir.file("flash.bin");
    write_bytes(flash, flash_bytes(former_word, c.bytes / 2));
    std::vector<uint16_t> words(c.image_bytes / 2);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = image_word(i);
    write_bytes(dir.file("img.bin"), test_images::image_bytes(CPU_BASE + c.image_at, c.image_bytes, words));
    RunResult r = run_flashbox({"--quiet", "--cable", "sim:" + flash + ",part=" + c.name, "program", dir.file("img.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(std::string("en los bloques ") + c.blocks + ", verificado\n"), std::string::npos) << r.out;
    const Bytes now = file_bytes(flash);
    partial_first = c.image_at / 2;
    for (uint32_t w = 0; w < c.bytes / 2; ++w) {
        bool inside = w >= c.image_at / 2 && w < (c.image_at + c.image_bytes) / 2;
        ASSERT_EQ(word_at(now, w), inside ? image_from_partial(w) : former_word(w)) << c.name << " word " << std::hex << w;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parts, ScriptPartialBlock,
    ::testing::Values(
        // The first 8 KiB block of the top boot blocks whole, half of the next.
        Partial{"am29lv800bt", 1u << 20, 0xF8000, 0x3000, "16, 17"},
        // Half of a 128 KiB block through the write buffer.
        Partial{"s29gl128p", 16u << 20, 0x20000, 0x10000, "1"},
        // The Intel parts: a block (unlocked on the C3), erased, and half of it given back.
        Partial{"28f320b3b", 4u << 20, 0x10000, 0x8000, "8"},
        Partial{"28f320c3b", 4u << 20, 0x10000, 0x8000, "8"}),
    [](const auto &info) { return std::string(info.param.name); });

// Faults of the parts: a write-buffer load that aborts once is reported and
// programmed again; a status-register error of the Intel part stops the
// job with status 3 naming the address, later blocks untouched.
struct Fault {
    const char *name;
    const char *part;
    uint32_t bytes;
    std::string option;
    int status;
    std::string named;           // in the error output
    uint32_t untouched_from;     // bytes from the flash's start: former words from here on
};

class ScriptPartFault : public ::testing::TestWithParam<Fault> {};

TEST_P(ScriptPartFault, IsReportedWithItsAddress) {
    const Fault &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string flash = dir.file("flash.bin");
    write_bytes(flash, flash_bytes(former_word, c.bytes / 2));
    // Two blocks of 64 KiB from 0x20000 (one 128 KiB block on the s29gl128p).
    std::vector<uint16_t> words(0x10000);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = image_word(i);
    write_bytes(dir.file("img.bin"), test_images::image_bytes(CPU_BASE + 0x20000, 0x20000, words));
    RunResult r = run_flashbox(
        {"--quiet", "--cable", "sim:" + flash + ",part=" + c.part + "," + c.option, "program", dir.file("img.bin")});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    const Bytes now = file_bytes(flash);
    ASSERT_NO_FATAL_FAILURE(expect_untouched_outside(now, 0, c.untouched_from / 2 - 1, c.bytes / 2));
    if (c.status != 0) return;
    for (uint32_t i = 0; i < words.size(); ++i) ASSERT_EQ(word_at(now, 0x10000 + i), words[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptPartFault,
    ::testing::Values(
        // Word 0x10123 lies in the page from 0x10120 (32 words).
        Fault{"buffer_abort_mended", "s29gl128p", 16u << 20, "buffer-abort=10123", 0,
              "aborto la escritura por bufer en BFC20240 (DQ1); se repite", 0x40000},
        Fault{"intel_program_failure", "28f320b3b", 4u << 20, "intel-program-fail=18002", 3,
              "no pudo programar la palabra en BFC30004 (bloque 10; registro de estado 90: error de programacion)",
              0x40000},
        Fault{"intel_erase_failure", "28f320b3b", 4u << 20, "intel-erase-fail=18002", 3,
              "no pudo borrar el bloque 10 en BFC30000 (registro de estado A0: error de borrado)", 0x30000},
        // A block a boot loader locked down: the unlock does not take, the
        // erase is refused and the block keeps its words.
        Fault{"intel_locked_down_block", "28f320c3b", 4u << 20, "locked-down=18002", 3,
              "no pudo borrar el bloque 10 en BFC30000 (registro de estado A2: bloque bloqueado)", 0x30000}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
