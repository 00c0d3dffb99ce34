// The address-line check of the jobs that erase: a line whose words read
// alike stops program, erase and svf program before the first erase; with
// --force-lines, or where the contents cannot tell, the look after each
// erase stops the job once an erase went to another block.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/temp_dir.h"

namespace {

constexpr uint32_t MIB = 0x100000;
constexpr uint32_t BLOCK_BYTES = 0x10000; // the receiver's own part

std::vector<uint8_t> random_bytes(uint32_t count, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(gen());
    return bytes;
}

std::string sim_cable(const std::string &file, const std::string &part, const std::string &options) {
    std::string text = "sim:" + file;
    if (!part.empty()) text += ",part=" + part;
    return text + "," + options;
}

// Indexes of the 64 KiB stretches where two flash images differ.
std::vector<uint32_t> changed_stretches(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    std::vector<uint32_t> changed;
    for (uint32_t at = 0; at < a.size(); at += BLOCK_BYTES)
        if (!std::equal(a.begin() + at, a.begin() + at + BLOCK_BYTES, b.begin() + at)) changed.push_back(at / BLOCK_BYTES);
    return changed;
}

struct StuckLine {
    const char *name;
    const char *part;
    uint32_t bytes;
    const char *options;
    const char *line;
};

void PrintTo(const StuckLine &s, std::ostream *os) { *os << s.name; }

class StopsBeforeTheFirstErase : public ::testing::TestWithParam<StuckLine> {};

TEST_P(StopsBeforeTheFirstErase, ProgramEraseAndSvfLeaveTheFlashAsItWas) {
    const StuckLine &c = GetParam();
    TempDir dir;
    const std::vector<uint8_t> contents = random_bytes(c.bytes, 9);
    write_bytes(dir.file("f.bin"), contents);
    write_bytes(dir.file("img.bin"), random_bytes(2 * BLOCK_BYTES, 4));
    const std::string cable = sim_cable(dir.file("f.bin"), c.part, c.options);
    const std::vector<std::vector<std::string>> jobs = {
        {"program", dir.file("img.bin"), "--raw", "--address", "BFC00000"},
        {"erase", "0"},
        {"svf", "program", dir.file("img.bin"), dir.file("out.svf"), "--raw", "--address", "BFC00000"},
    };
    for (const std::vector<std::string> &job : jobs) {
        std::vector<std::string> args = {"--cable", cable, "--quiet"};
        args.insert(args.end(), job.begin(), job.end());
        RunResult r = run_flashbox(args);
        EXPECT_EQ(r.status, 1) << job[0] << "\n" << r.err;
        EXPECT_NE(r.err.find("linea de direccion " + std::string(c.line) + " "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("flashbox diagnose"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--force-lines"), std::string::npos) << r.err;
        EXPECT_TRUE(file_bytes(dir.file("f.bin")) == contents) << job[0] << ": the flash changed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StopsBeforeTheFirstErase,
    ::testing::Values(StuckLine{"above_block_low", "", MIB, "stuck=A17:0", "A17"},
                      StuckLine{"above_block_open", "", MIB, "open=A18", "A18"},
                      StuckLine{"below_block_low", "", MIB, "stuck=A12:0", "A12"},
                      StuckLine{"short", "", MIB, "short=A9:A10", "A9"},
                      StuckLine{"below_top_low_16mib", "s29gl128p", 16 * MIB, "stuck=A22:0", "A22"}),
    [](const auto &info) { return std::string(info.param.name); });

// Past the check with --force-lines, the erase that went to another block
// is seen at once: the job stops with no word programmed, and only the
// block the erase reached changed.
TEST(LineGuard, ForcedPastAStuckLineTheEraseElsewhereStopsTheJob) {
    TempDir dir;
    const std::vector<uint8_t> contents = random_bytes(MIB, 12);
    write_bytes(dir.file("f.bin"), contents);
    write_bytes(dir.file("img.bin"), random_bytes(2 * BLOCK_BYTES, 4));
    RunResult r = run_flashbox({"--cable", sim_cable(dir.file("f.bin"), "", "stuck=A19:1"), "--quiet", "program",
                                dir.file("img.bin"), "--raw", "--address", "BFC00000", "--force-lines"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("tras borrar el bloque 0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("A19 falla"), std::string::npos) << r.err;
    // Word 0x40000 (byte 0x80000) is block 8: where A19 held high sends block 0.
    EXPECT_EQ(changed_stretches(contents, file_bytes(dir.file("f.bin"))), std::vector<uint32_t>{8});
}

// Where the contents cannot tell (the blocks and their partners erased),
// the job goes on; a word that held data outside the block and reads FFFF
// after the erase stops it.
TEST(LineGuard, OnAnErasedFlashTheLookAfterTheEraseStopsTheJob) {
    TempDir dir;
    std::vector<uint8_t> contents(MIB, 0xFF);
    for (uint32_t i = 0; i < 64; ++i) contents[0x80000 + i] = static_cast<uint8_t>(i * 37 + 1);
    write_bytes(dir.file("f.bin"), contents);
    write_bytes(dir.file("img.bin"), random_bytes(2 * BLOCK_BYTES, 4));
    RunResult r = run_flashbox({"--cable", sim_cable(dir.file("f.bin"), "", "stuck=A19:1"), "--quiet", "program",
                                dir.file("img.bin"), "--raw", "--address", "BFC00000"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("tras borrar el bloque 0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("A19 falla"), std::string::npos) << r.err;
    EXPECT_EQ(changed_stretches(contents, file_bytes(dir.file("f.bin"))), std::vector<uint32_t>{8});
}

// --force-lines takes the job past a line below the top that the check
// stopped at: the first erase goes where the stuck line sends it, and the
// look after it stops the job with only that block changed.
struct Forced {
    const char *name;
    std::vector<std::string> job;
    const char *erased_block; // as the look names it
    std::vector<uint32_t> changed;
};

void PrintTo(const Forced &f, std::ostream *os) { *os << f.name; }

class ForcedPastTheCheck : public ::testing::TestWithParam<Forced> {};

TEST_P(ForcedPastTheCheck, TheLookAfterTheFirstEraseStopsTheJob) {
    const Forced &c = GetParam();
    TempDir dir;
    const std::vector<uint8_t> contents = random_bytes(MIB, 9);
    write_bytes(dir.file("f.bin"), contents);
    write_bytes(dir.file("img.bin"), random_bytes(2 * BLOCK_BYTES, 4));
    std::vector<std::string> args = {"--cable", sim_cable(dir.file("f.bin"), "", "stuck=A17:0"), "--quiet"};
    for (const std::string &a : c.job) args.push_back(a == "IMG" ? dir.file("img.bin") : a);
    args.push_back("--force-lines");
    RunResult r = run_flashbox(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("linea de direccion A17 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tras borrar el bloque " + std::string(c.erased_block) + ","), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("A17 falla"), std::string::npos) << r.err;
    EXPECT_EQ(changed_stretches(contents, file_bytes(dir.file("f.bin"))), c.changed);
}

// Block 2 has A17 high: with it stuck low its erase reaches block 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, ForcedPastTheCheck,
    ::testing::Values(Forced{"program_where_the_line_is_low", {"program", "IMG", "--raw", "--address", "BFC00000"}, "0", {0}},
                      Forced{"program_where_the_line_is_high", {"program", "IMG", "--raw", "--address", "BFC20000"}, "2", {0}},
                      Forced{"erase_where_the_line_is_high", {"erase", "2"}, "2", {0}}),
    [](const auto &info) { return std::string(info.param.name); });

// The top line has no line above to tell a stuck one from two halves that
// hold the same data: it is left to the look after the first erase, which
// stops the job with only the block the erase reached changed, on the
// menu's part and on the 16 MiB one, for program and erase alike.
class TopLineStuck : public ::testing::TestWithParam<StuckLine> {};

TEST_P(TopLineStuck, StopsAfterTheFirstErase) {
    const StuckLine &c = GetParam();
    TempDir dir;
    const std::vector<uint8_t> contents = random_bytes(c.bytes, 9);
    write_bytes(dir.file("img.bin"), random_bytes(2 * BLOCK_BYTES, 4));
    const std::string cable = sim_cable(dir.file("f.bin"), c.part, c.options);
    for (const std::vector<std::string> &job : std::vector<std::vector<std::string>>{
             {"program", dir.file("img.bin"), "--raw", "--address", "BFC00000"}, {"erase", "0"}}) {
        write_bytes(dir.file("f.bin"), contents);
        std::vector<std::string> args = {"--cable", cable, "--quiet"};
        args.insert(args.end(), job.begin(), job.end());
        RunResult r = run_flashbox(args);
        EXPECT_EQ(r.status, 1) << job[0] << "\n" << r.err;
        EXPECT_NE(r.err.find("tras borrar el bloque 0"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string(c.line) + " falla"), std::string::npos) << r.err;
        const std::vector<uint8_t> now = file_bytes(dir.file("f.bin"));
        const uint32_t top_block = c.bytes / 2 / BLOCK_BYTES;
        // One erase block at the start of the other half (two stretches of
        // 64 KiB on the 16 MiB part), nothing else.
        const std::vector<uint32_t> changed = changed_stretches(contents, now);
        EXPECT_FALSE(changed.empty()) << job[0];
        for (uint32_t k : changed) EXPECT_TRUE(k == top_block || k == top_block + 1) << job[0] << ": " << k;
        EXPECT_TRUE(std::equal(contents.begin(), contents.begin() + BLOCK_BYTES, now.begin())) << "block 0 as it was";
        EXPECT_FALSE(std::equal(contents.begin() + top_block * BLOCK_BYTES,
                                contents.begin() + (top_block + 1) * BLOCK_BYTES, now.begin() + top_block * BLOCK_BYTES))
            << "the erase went to the other half";
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, TopLineStuck,
                         ::testing::Values(StuckLine{"top_line_high", "", MIB, "stuck=A19:1", "A19"},
                                           StuckLine{"top_line_high_16mib", "s29gl128p", 16 * MIB, "stuck=A23:1", "A23"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Two halves that really hold the same data, contents that repeat every
// 128 words, and contents that repeat only near the blocks read like broken
// lines in pairs alone: programmed with no
// override, the look after each erase finding the words outside as they
// were.
TEST(LineGuard, RepeatingContentsAreProgrammedWithoutTheOverride) {
    TempDir dir;
    std::vector<uint8_t> halves = random_bytes(MIB, 21);
    std::copy(halves.begin(), halves.begin() + MIB / 2, halves.begin() + MIB / 2);
    std::vector<uint8_t> periodic(MIB);
    for (uint32_t i = 0; i < MIB; ++i) periodic[i] = static_cast<uint8_t>(i * 13 + 5);
    // Random, but repeating every 2 KiB over the 8 KiB around the middle of
    // block 4 only: A11 and A12 read alike there, and the stride that
    // carries above them leaves that stretch; a place far off tells them.
    std::vector<uint8_t> near = random_bytes(MIB, 23);
    for (uint32_t i = 0x48800; i < 0x4A000; ++i) near[i] = near[0x48000 + (i - 0x48000) % 0x800];
    const std::vector<uint8_t> image = random_bytes(2 * BLOCK_BYTES, 4);
    write_bytes(dir.file("img.bin"), image);
    for (const std::vector<uint8_t> *contents : {&halves, &periodic, &near}) {
        write_bytes(dir.file("f.bin"), *contents);
        RunResult r = run_flashbox({"--cable", "sim:" + dir.file("f.bin"), "--quiet", "program", dir.file("img.bin"),
                                    "--raw", "--address", "BFC40000"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<uint8_t> expected = *contents;
        std::copy(image.begin(), image.end(), expected.begin() + 4 * BLOCK_BYTES);
        EXPECT_TRUE(file_bytes(dir.file("f.bin")) == expected);
    }
    RunResult twice = run_flashbox({"--cable", "sim:" + dir.file("f.bin"), "erase", "0", "--force-lines",
                                    "--force-lines"});
    EXPECT_EQ(twice.status, 2) << twice.err;
}

} // namespace
