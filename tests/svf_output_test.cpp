// Where svf program's output goes: a FIFO (a player reading as the job is
// written) or a character device takes the text as it is and stays what it
// was; a symbolic link leads to its file and stays a link.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"

namespace {

class SvfOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        std::vector<uint16_t> words(0x40);
        for (uint32_t i = 0; i < words.size(); ++i) words[i] = test_words::image_word(i);
        write_bytes(image, test_images::image_bytes(0xBFC10000, 0x80, words));
    }
    bool is_svf_job(const std::string &text) const {
        return text.rfind("! flashbox svf program", 0) == 0 && text.find("\nSTATE RESET;") != std::string::npos;
    }
    TempDir dir;
    std::string image = dir.file("img.bin");
};

TEST_F(SvfOutput, AFifoIsWrittenAsItIsAndStaysAFifo) {
    const std::string fifo = dir.file("player.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A player that reads the job as it comes.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto played = std::async(std::launch::async, [&] { return drain(reader, 30000); });
    RunResult r = run_flashbox({"svf", "program", image, fifo});
    const std::string text = played.get();
    close(reader);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(is_svf_job(text)) << text.substr(0, 200);
    struct stat st{};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "still a FIFO";
}

TEST_F(SvfOutput, ALinkLeadsToItsFileAndStaysALink) {
    const std::string target = dir.file("jobs.svf"), link = dir.file("latest.svf");
    ASSERT_EQ(symlink("jobs.svf", link.c_str()), 0);
    RunResult r = run_flashbox({"svf", "program", image, link});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st{};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "still a link";
    const std::vector<uint8_t> bytes = file_bytes(target);
    EXPECT_TRUE(is_svf_job(std::string(bytes.begin(), bytes.end())));
}

// As root a node of the null device of the test's own is the output, so
// that a fault replaces that one, not the machine's /dev/null; any other
// user writes into /dev/null itself, beside which nothing can be created.
TEST_F(SvfOutput, ACharacterDeviceTakesTheJobAndStaysADevice) {
    std::string device = "/dev/null";
    if (geteuid() == 0) {
        device = dir.file("null");
        ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    RunResult r = run_flashbox({"svf", "program", image, device});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("svf: " + device), std::string::npos) << r.out;
    struct stat st{};
    ASSERT_EQ(lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "still the device";
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
}

} // namespace
