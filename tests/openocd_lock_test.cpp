// One flashbox at a time on an OpenOCD: a second one's scans, interleaved
// with the first one's, make OpenOCD 0.12 abort and end both jobs
// mid-flash. The second is refused before it sends anything (as sim:
// refuses a second flashbox on its flash file), the first goes on.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/background_flashbox.h"
#include "tests/fake_openocd.h"
#include "tests/pty_support.h"
#include "tests/support/flash_file.h"
#include "tests/temp_dir.h"
#include "tests/test_words.h"
#include "tests/support/file_text.h"

namespace {

using test_words::former_word;

constexpr uint32_t READ_WORDS = 0x800;

// flashbox in the background, its standard error in a file.
struct BackgroundJob : BackgroundFlashbox {
    BackgroundJob(const std::vector<std::string> &args, const std::string &folder)
        : BackgroundFlashbox(args, folder + "/job.err") {}
    // The exit status, or -1 (and the job killed) after four minutes.
    int wait() { return BackgroundFlashbox::wait(240000); }
};

TEST(OpenOcdLock, ASecondFlashboxIsRefusedBeforeItSendsAnythingAndTheFirstFinishes) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    FakeOpenOcd ocd;
    ASSERT_NE(ocd.port(), 0u);
    ocd.with_receiver([](Receiver &r) {
        for (uint32_t w = 0; w < r.flash().words(); ++w) r.flash().array()[w] = former_word(w);
    });
    // The first job is caught at its first scan request, the lock held.
    ocd.hold_scans();
    const std::string copy = dir.file("copy.bin");
    BackgroundJob first({"--quiet", "--cable", ocd.cable(), "read", "--raw", "--length",
                         std::to_string(2 * READ_WORDS), copy},
                        dir.path());
    ASSERT_TRUE(wait_until([&] { return ocd.holding(); }, 60000)) << read_file(first.err_path);

    // The same OpenOCD by another of its names.
    const std::string other_name = "localhost:" + std::to_string(ocd.port());
    RunResult second = run_flashbox({"--cable", "openocd:" + other_name, "info"});
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_EQ(second.err, "flashbox: OpenOCD en " + other_name + " ya esta en uso por otro flashbox\n");
    EXPECT_EQ(second.out, "");

    ocd.release_scans();
    EXPECT_EQ(first.wait(), 0) << read_file(first.err_path);
    EXPECT_EQ(file_bytes(copy), flash_file::flash_bytes(former_word, READ_WORDS)) << "the first job read the flash whole";

    // The refused client was accepted only after the first one ended.
    ASSERT_TRUE(wait_until([&] { return ocd.requests_per_client().size() == 2; }, 60000));
    std::vector<int> requests = ocd.requests_per_client();
    EXPECT_GT(requests[0], 0);
    EXPECT_EQ(requests[1], 0) << "the second flashbox sent nothing";

    // Let go at the first job's end: the next one is served.
    RunResult after = run_flashbox({"--cable", ocd.cable(), "info"});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_FALSE(file_exists("/tmp/flashbox-openocd-127.0.0.1-" + std::to_string(ocd.port()) + ".lock"))
        << "no lock file left";
}

} // namespace
