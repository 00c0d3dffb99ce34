// The words a partly covered block keeps are saved in a file before its
// erase: a job ended between that erase and their programming back names
// the file in its stop line, the file is an image of the block's former
// words that `flashbox program` puts back, and a job that ends well leaves
// no such file.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/job_under_way.h"
#include "tests/pty_support.h"
#include "tests/receiver_sim_process.h"
#include "tests/support/flash_file.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_words::former_word;
using test_words::image_word;

constexpr uint32_t SECTOR_WORDS = 0x8000;
constexpr uint32_t CPU_BASE = 0xBFC00000;

uint32_t cpu_of(uint32_t sector) { return CPU_BASE + sector * 2 * SECTOR_WORDS; }

// An image from sector first on, count words: image_word(i).
Bytes image_of(uint32_t first, uint32_t count) {
    std::vector<uint16_t> words(count);
    for (uint32_t i = 0; i < count; ++i) words[i] = image_word(i);
    return test_images::image_bytes(cpu_of(first), 2 * count, words);
}

// The files in folder whose names say they keep a block's words.
std::vector<std::string> kept_files(const std::string &folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto &e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind("flashbox-bloque-", 0) == 0) found.push_back(e.path().string());
    return found;
}

// What block sector held before the job: an image of it, as `read` writes it.
Bytes former_block_image(uint32_t sector) {
    std::vector<uint16_t> words(SECTOR_WORDS);
    for (uint32_t i = 0; i < SECTOR_WORDS; ++i) words[i] = former_word(sector * SECTOR_WORDS + i);
    return test_images::image_bytes(cpu_of(sector), 2 * SECTOR_WORDS, words);
}

// TMPDIR set for the jobs this test starts, restored after it.
struct TmpdirFor {
    explicit TmpdirFor(const std::string &dir) {
        const char *old = std::getenv("TMPDIR");
        had = old != nullptr;
        if (had) before = old;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TmpdirFor() {
        if (had) setenv("TMPDIR", before.c_str(), 1);
        else unsetenv("TMPDIR");
    }
    bool had = false;
    std::string before;
};

// Jobs that end well: every image that leaves words of a block, from a
// file or from standard input; no file is left beside the image or in
// TMPDIR, and the block's other words are as they were.
struct WellEnded {
    const char *name;
    bool from_stdin;
};
void PrintTo(const WellEnded &c, std::ostream *os) { *os << c.name; }
class KeptWordsAfterAGoodJob : public ::testing::TestWithParam<WellEnded> {};

TEST_P(KeptWordsAfterAGoodJob, LeavesNoFile) {
    TempDir dir, tmp;
    TmpdirFor env(tmp.path());
    const std::string flash = dir.file("flash.bin");
    write_bytes(flash, flash_file::flash_bytes(former_word));
    write_bytes(dir.file("img.bin"), image_of(2, SECTOR_WORDS + 100));
    RunResult r = GetParam().from_stdin
                      ? run_flashbox({"--cable", "sim:" + flash, "--quiet", "program", "-"}, dir.file("img.bin"))
                      : run_flashbox({"--cable", "sim:" + flash, "--quiet", "program", dir.file("img.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(kept_files(dir.path()).empty());
    EXPECT_TRUE(kept_files(tmp.path()).empty());
    const Bytes now = file_bytes(flash);
    EXPECT_EQ(flash_file::word_at(now, 3 * SECTOR_WORDS + 99), image_word(SECTOR_WORDS + 99));
    EXPECT_EQ(flash_file::word_at(now, 3 * SECTOR_WORDS + 100), former_word(3 * SECTOR_WORDS + 100));
}

INSTANTIATE_TEST_SUITE_P(Sources, KeptWordsAfterAGoodJob,
                         ::testing::Values(WellEnded{"ImageFile", false}, WellEnded{"StandardInput", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Nowhere to keep them: the job stops before the erase, status 1.
TEST(KeptWords, NoFolderForThemStopsBeforeTheErase) {
    TempDir dir;
    TmpdirFor env(dir.file("gone"));
    const std::string flash = dir.file("flash.bin");
    write_bytes(flash, flash_file::flash_bytes(former_word));
    write_bytes(dir.file("img.bin"), image_of(2, 100));
    RunResult r = run_flashbox({"--cable", "sim:" + flash, "--quiet", "program", "-"}, dir.file("img.bin"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("flashbox: no se pueden guardar las palabras del bloque 2 antes de borrarlo ("),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(file_bytes(flash) == flash_file::flash_bytes(former_word)) << "nothing was erased";
}

// A flash that fails in the block: its own line, then where the words are.
TEST(KeptWords, AFlashThatFailsNamesTheFile) {
    TempDir dir;
    const std::string flash = dir.file("flash.bin");
    write_bytes(flash, flash_file::flash_bytes(former_word));
    write_bytes(dir.file("img.bin"), image_of(2, 100));
    RunResult r = run_flashbox({"--cable", "sim:" + flash + ",weak=10010", "--quiet", "program", dir.file("img.bin")});
    EXPECT_EQ(r.status, 3) << r.err;
    const std::vector<std::string> kept = kept_files(dir.path());
    ASSERT_EQ(kept.size(), 1u) << r.err;
    EXPECT_NE(r.err.find("\nflashbox: palabras del bloque 2 guardadas en " + kept[0] + "\n"), std::string::npos)
        << r.err;
    EXPECT_TRUE(file_bytes(kept[0]) == former_block_image(2));
}

// A job through receiver-sim, ended once the file of its partly covered
// block is there (its erase comes next, or is done): by a signal to the
// job, or receiver-sim killed. Its last line names the file, which holds
// the block's former words, and programming it puts them back.
struct Ending {
    const char *name;
    bool lose_the_cable;
    int status;
};
void PrintTo(const Ending &c, std::ostream *os) { *os << c.name; }
class KeptWordsAfterAStop : public ::testing::TestWithParam<Ending> {};

// Ended: gone, or a zombie that the test has not waited for yet.
bool job_has_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] == 'Z';
}

bool wait_for_kept_file(const std::string &folder, const JobUnderWay &job, std::string *path) {
    bool ended = false;
    const bool found = wait_until(
        [&] {
            for (const std::string &f : kept_files(folder))
                if (file_bytes(f).size() == 12 + 2 * SECTOR_WORDS) return *path = f, true;
            return ended = job_has_ended(job.pid());
        },
        4 * 60 * 1000);
    return found && !ended;
}

TEST_P(KeptWordsAfterAStop, NamesTheFileThatPutsTheBlockBack) {
    const Ending &c = GetParam();
    TempDir dir;
    const std::string flash = dir.file("flash.bin");
    write_bytes(flash, flash_file::flash_bytes(former_word));
    write_bytes(dir.file("img.bin"), image_of(1, SECTOR_WORDS + 3000));
    auto server = std::make_unique<ReceiverSimProcess>(flash);
    ASSERT_NE(server->port(), 0u) << server->start_error();
    const std::string cable = "remote:127.0.0.1:" + std::to_string(server->port());
    JobUnderWay job({"--cable", cable, "program", "--verify", "spot", dir.file("img.bin")});
    std::string kept;
    ASSERT_TRUE(wait_for_kept_file(dir.path(), job, &kept)) << job.output();
    ASSERT_EQ(kill(server->pid(), SIGSTOP), 0);
    if (c.lose_the_cable) {
        ASSERT_EQ(kill(server->pid(), SIGKILL), 0);
    } else {
        ASSERT_EQ(kill(job.pid(), SIGINT), 0);
        ASSERT_EQ(kill(server->pid(), SIGCONT), 0);
    }
    EXPECT_EQ(job.wait(), c.status) << job.output();
    const std::string line = last_line(job.output());
    const std::string named = "; palabras del bloque 2 guardadas en " + kept;
    ASSERT_GE(line.size(), named.size()) << line;
    EXPECT_EQ(line.substr(line.size() - named.size()), named) << line;
    EXPECT_TRUE(file_bytes(kept) == former_block_image(2)) << "the file holds the block's former words";

    // A server that was not killed writes its flash back as the job left it
    // (the block erased, if its erase had started): the file must put it back.
    server->stop(c.lose_the_cable ? SIGKILL : SIGTERM);
    server = std::make_unique<ReceiverSimProcess>(flash);
    ASSERT_NE(server->port(), 0u) << server->start_error();
    std::string said;
    ASSERT_EQ(run_program({FLASHBOX_BINARY, "--cable", "remote:127.0.0.1:" + std::to_string(server->port()),
                           "--quiet", "program", kept},
                          &said, 240),
              0)
        << said;
    server->stop(SIGTERM);
    const Bytes now = file_bytes(flash);
    for (uint32_t w = 2 * SECTOR_WORDS; w < 3 * SECTOR_WORDS; ++w)
        ASSERT_EQ(flash_file::word_at(now, w), former_word(w)) << "word " << w;
}

INSTANTIATE_TEST_SUITE_P(Endings, KeptWordsAfterAStop,
                         ::testing::Values(Ending{"Sigint", false, 128 + SIGINT},
                                           Ending{"ReceiverSimKilled", true, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
