// Every flashbox command line README.md shows runs as written on the
// simulated receiver and ends with status 0 (the rule that finds them and
// what is substituted: tests/readme_examples.h).
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <zlib.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/readme_examples.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"

void PrintTo(const ReadmeExample &e, std::ostream *os) { *os << "line " << e.line << ": " << e.text; }

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string readme_text() {
    std::ifstream in(std::string(FLASHBOX_SOURCE_DIR) + "/README.md");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> texts_of(const std::vector<ReadmeExample> &examples) {
    std::vector<std::string> texts;
    for (const ReadmeExample &e : examples) texts.push_back(e.text);
    return texts;
}

struct FindCase {
    const char *name;
    const char *markdown;
    std::vector<std::string> found;
};

void PrintTo(const FindCase &c, std::ostream *os) { *os << c.name; }

class ReadmeExampleRule : public ::testing::TestWithParam<FindCase> {};

TEST_P(ReadmeExampleRule, FindsTheCommandLinesOfIndentedBlocks) {
    EXPECT_EQ(texts_of(readme_examples(GetParam().markdown)), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadmeExampleRule,
    ::testing::Values(
        FindCase{"IndentedAfterABlankLine", "Text:\n\n    flashbox info\n    flashbox verify a.bin\n",
                 {"flashbox info", "flashbox verify a.bin"}},
        FindCase{"BuildDirectoryProgram", "\n    ./build/flashbox --cable sim:flash.bin,tdo=high\n",
                 {"./build/flashbox --cable sim:flash.bin,tdo=high"}},
        FindCase{"NotIndented", "Run flashbox info.\nflashbox info\n", {}},
        FindCase{"IndentedLineOfAParagraph", "A paragraph\n    flashbox info\n", {}},
        FindCase{"AfterAPipeAndAfterIf",
                 "\n    gunzip -c f.gz | flashbox program -\n    if flashbox verify a.bin; then echo ok; fi\n",
                 {"gunzip -c f.gz | flashbox program -", "if flashbox verify a.bin; then echo ok; fi"}},
        FindCase{"ContinuationLines", "\n    flashbox read a.bin \\\n        --raw\n", {"flashbox read a.bin --raw"}},
        FindCase{"BuildLine", "\n    cmake --preset default && ./build/flashbox --cable sim:flash.bin\n", {}},
        FindCase{"EnvironmentFirst", "\n    FT2232H_SIM=flash.bin flashbox --cable ftdi info\n", {}},
        FindCase{"Synopsis", "\n    flashbox [--cable CABLE] [COMMAND ...]\n    flashbox svf program FILE [--raw]\n",
                 {}},
        FindCase{"OtherPrograms",
                 "\n    receiver-sim --port 5555 flash.bin\n    ./build/flashbox_tests --gtest_filter=x\n"
                 "    echo flashbox info\n",
                 {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReadmeExampleRule, NamesTheLineWhereAnExampleStarts) {
    std::vector<ReadmeExample> found = readme_examples("# Title\n\nText\n\n    flashbox a \\\n      b\n    flashbox c\n");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].line, 5);
    EXPECT_EQ(found[1].line, 7);
}

TEST(ReadmeExampleRule, FindsTheReadmesScriptingAndPipelineExamples) {
    std::vector<std::string> texts = texts_of(readme_examples(readme_text()));
    EXPECT_THAT(texts, ::testing::Contains("flashbox --cable sim:flash.bin info"));
    EXPECT_THAT(texts, ::testing::Contains(::testing::StartsWith("gunzip -c firmware.bin.gz | flashbox program -")));
}

struct RewriteCase {
    const char *name;
    const char *text;
    const char *shell; // B is the binary
    bool menu;
};

void PrintTo(const RewriteCase &c, std::ostream *os) { *os << c.name; }

class ReadmeExampleRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(ReadmeExampleRewrite, PutsTheBinaryAndTheSimulatedCableInPlace) {
    RunnableExample run = runnable_example(GetParam().text, "B");
    EXPECT_EQ(run.shell, GetParam().shell);
    EXPECT_EQ(run.menu, GetParam().menu);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadmeExampleRewrite,
    ::testing::Values(
        RewriteCase{"NoCableGetsTheSimulatedOne", "flashbox info --checksum           # crc32 and sha256",
                    "'B' --cable sim:flash.bin info --checksum", false},
        RewriteCase{"SimCableStays", "./build/flashbox --cable sim:boot.bin,part=am29lv800bb erase all",
                    "'B' --cable sim:boot.bin,part=am29lv800bb erase all", false},
        RewriteCase{"OtherCablesBecomeTheSimulatedOne", "flashbox --cable openocd read whole.raw --raw",
                    "'B' --cable sim:flash.bin read whole.raw --raw", false},
        RewriteCase{"NoJobIsTheMenu", "flashbox --cable remote:127.0.0.1:5555", "'B' --cable sim:flash.bin", true},
        RewriteCase{"MenuWithOptions", "flashbox --cable sim:flash.bin --trace query.vcd",
                    "'B' --cable sim:flash.bin --trace query.vcd", true},
        RewriteCase{"AfterAPipe", "gunzip -c firmware.bin.gz | flashbox program -",
                    "gunzip -c firmware.bin.gz | 'B' --cable sim:flash.bin program -", false},
        RewriteCase{"BeforeAPipe", "flashbox read - --raw | sha256sum",
                    "'B' --cable sim:flash.bin read - --raw | sha256sum", false},
        RewriteCase{"InsideIf", "if flashbox --quiet program firmware.bin; then echo flashed; else echo \"failed: $?\"; fi",
                    "if 'B' --cable sim:flash.bin --quiet program firmware.bin; then echo flashed; else echo \"failed: "
                    "$?\"; fi",
                    false}),
    [](const auto &info) { return std::string(info.param.name); });

// The README's examples themselves, each in a folder of its own that holds
// the files they name: the flash holds a known pattern and every image holds
// what the flash holds there, so that each verify agrees whatever ran before.
constexpr uint32_t FLASH_WORDS = 0x80000;
constexpr uint32_t SECTOR_WORDS = 0x8000;
constexpr int JOB_MS = 240000;

std::vector<uint16_t> flash_words(uint32_t first, uint32_t count) {
    std::vector<uint16_t> words(count);
    for (uint32_t i = 0; i < count; ++i) words[i] = test_words::former_word(first + i);
    return words;
}

// Examples whose success the shell line prints instead of its status.
struct ToldByOutput {
    const char *starts;
    const char *said;
    const char *not_said;
};
const ToldByOutput TOLD_BY_OUTPUT[] = {{"if flashbox", "flashed\n", "failed"}};

class ReadmeCommand : public ::testing::TestWithParam<ReadmeExample> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        test_images::Bytes flash;
        test_images::append_words(&flash, flash_words(0, FLASH_WORDS));
        write_bytes(dir.file("flash.bin"), flash);
        write_bytes(dir.file("full.bin"), test_images::image_bytes(0xBFC00000, 2 * FLASH_WORDS, flash_words(0, FLASH_WORDS)));
        const test_images::Bytes firmware =
            test_images::image_bytes(0xBFC00000, 4 * SECTOR_WORDS, flash_words(0, 2 * SECTOR_WORDS));
        write_bytes(dir.file("firmware.bin"), firmware);
        test_images::Bytes raw;
        test_images::append_words(&raw, flash_words(4 * SECTOR_WORDS, SECTOR_WORDS));
        write_bytes(dir.file("words.raw"), raw);
        gzFile gz = gzopen(dir.file("firmware.bin.gz").c_str(), "wb");
        ASSERT_NE(gz, nullptr);
        ASSERT_EQ(gzwrite(gz, firmware.data(), static_cast<unsigned>(firmware.size())), static_cast<int>(firmware.size()));
        ASSERT_EQ(gzclose(gz), Z_OK);
    }
    TempDir dir;
};

TEST_P(ReadmeCommand, RunsAsWrittenOnTheSimulatedReceiver) {
    const RunnableExample run = runnable_example(GetParam().text, FLASHBOX_BINARY);
    SCOPED_TRACE("README.md line " + std::to_string(GetParam().line) + ": " + run.shell);
    Pty pty;
    int out = -1;
    const std::string folder = dir.path();
    pid_t pid = fork_in_session(&pty, true, &out, [&] {
        if (chdir(folder.c_str()) != 0) return 126;
        dup2(pty.slave, 0);
        execl("/bin/bash", "bash", "-o", "pipefail", "-c", run.shell.c_str(), static_cast<char *>(nullptr));
        return 127;
    });
    ASSERT_GT(pid, 0);
    std::string said;
    if (run.menu) {
        // Key 0 ends the menu, one more key ends the program.
        ASSERT_TRUE(pty.waits_for_a_key(JOB_MS)) << said + read_available(out, 0);
        pty.type("0");
        ASSERT_TRUE(wait_until([&] { return (said += read_available(out, 50)).find("finalizar.") != std::string::npos; },
                               JOB_MS))
            << said;
        ASSERT_TRUE(pty.waits_for_a_key(JOB_MS)) << said;
        pty.type("x");
    }
    said += drain(out, JOB_MS);
    close(out);
    EXPECT_EQ(wait_child(pid, JOB_MS), 0) << said;
    for (const ToldByOutput &t : TOLD_BY_OUTPUT)
        if (GetParam().text.rfind(t.starts, 0) == 0) {
            EXPECT_THAT(said, HasSubstr(t.said));
            EXPECT_THAT(said, Not(HasSubstr(t.not_said)));
        }
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeCommand, ::testing::ValuesIn(readme_examples(readme_text())),
                         [](const auto &info) { return "Line" + std::to_string(info.param.line); });

} // namespace
