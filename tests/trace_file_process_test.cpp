// The trace file beside the simulated flash file, as the flashbox binary
// meets them: a trace that would land on the flash file is a usage error
// before anything is written, a FIFO is refused without waiting for a
// reader, and a closed standard output never hands its number to the trace.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/command_line.h"
#include "tests/pty_support.h"
#include "tests/temp_dir.h"
#include "tests/terminal_session.h"
#include "tests/support/file_text.h"
#include "tests/vcd_reader.h"

namespace {

using namespace terminal_session;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string USAGE = USAGE_TEXT;

// The ways the two arguments can lead to one file. Only link_to_a_missing_one starts without a
// flash file.
enum class Spelling { same_name, other_spelling, hard_link, link_to_it, link_to_a_missing_one, flash_through_a_link };

// The name becomes the end of the GoogleTest test name, so it must be unique and hold letters,
// digits or underscores only.
struct SameFile {
    Spelling spelling;
    const char *name;
};

class ATraceOnTheFlashFile : public ::testing::TestWithParam<SameFile> {};

TEST_P(ATraceOnTheFlashFile, IsAUsageErrorThatTouchesNothing) {
    TempDir dir;
    const std::string flash = dir.file("flash.bin");
    // Both arguments start as the same path, and each case below changes at most one of them.
    std::string trace = flash, flash_arg = flash;
    const Bytes former = flash_bytes(former_word);
    // Without the flash file the trace name is a dangling link: there is no file behind it to
    // identify, only the path it leads to.
    if (GetParam().spelling != Spelling::link_to_a_missing_one) write_bytes(flash, former);
    switch (GetParam().spelling) {
    case Spelling::same_name: break;
    case Spelling::other_spelling:
        // The folder has to exist, because the system looks up "sub" before it follows the ".."
        // after it.
        ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
        trace = dir.path() + "/sub/.././flash.bin";
        break;
    case Spelling::hard_link:
        trace = dir.file("hard.vcd");
        ASSERT_EQ(link(flash.c_str(), trace.c_str()), 0);
        break;
    case Spelling::link_to_it:
    case Spelling::link_to_a_missing_one:
        trace = dir.file("trace.vcd");
        // A relative link target is resolved from the folder that holds the link, so this leads to
        // the flash file in dir whatever the working directory is.
        ASSERT_EQ(symlink("flash.bin", trace.c_str()), 0);
        break;
    case Spelling::flash_through_a_link:
        flash_arg = dir.file("link.bin");
        ASSERT_EQ(symlink("flash.bin", flash_arg.c_str()), 0);
        break;
    }
    RunResult r = run_flashbox({"--trace", trace, "--cable", "sim:" + flash_arg + ",erase-ms=5"});
    EXPECT_EQ(r.status, 2);
    // The whole of standard error is compared: both names appear as they were passed, links
    // unresolved, and the flash name comes without its ",erase-ms=5" option.
    EXPECT_EQ(r.err, "flashbox: la traza " + trace + " es el fichero de la flash simulada " + flash_arg + "\n" + USAGE);
    EXPECT_EQ(r.out, "");
    // Opening a dangling link with creation allowed makes its target, so a flash file here would
    // show that something was opened before the refusal.
    if (GetParam().spelling == Spelling::link_to_a_missing_one) {
        EXPECT_FALSE(file_exists(flash)) << "nothing created";
    } else {
        EXPECT_EQ(file_bytes(flash), former) << "the flash file is untouched";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, ATraceOnTheFlashFile,
    ::testing::Values(SameFile{Spelling::same_name, "SameName"}, SameFile{Spelling::other_spelling, "OtherSpelling"},
                      SameFile{Spelling::hard_link, "HardLink"}, SameFile{Spelling::link_to_it, "LinkToIt"},
                      SameFile{Spelling::link_to_a_missing_one, "LinkToAFlashFileStillToBeMade"},
                      SameFile{Spelling::flash_through_a_link, "FlashFileThroughALink"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TraceFile, ANameBesideTheFlashFileIsTraced) {
    TempDir dir;
    // The trace name starts with the whole flash name, so a check that compared only the beginning
    // of the two would refuse it wrongly.
    RunResult r = run_flashbox({"--trace", dir.file("flash.bin.vcd"), "--cable", "sim:" + dir.file("flash.bin")});
    EXPECT_EQ(r.status, 1) << "the console is gone: " << r.err;
    EXPECT_EQ(read_vcd(dir.file("flash.bin.vcd")).error, "");
    EXPECT_EQ(file_bytes(dir.file("flash.bin")).size(), 0x100000u);
}

TEST(TraceFile, AFifoIsRefusedWithoutWaitingForAReader) {
    TempDir dir;
    const std::string fifo = dir.file("trace.vcd");
    // A plain open of a FIFO for writing blocks until some process opens it for reading, and
    // nothing here ever does.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    RunResult r = run_flashbox({"--trace", fifo, "--cable", "sim:" + dir.file("flash.bin")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "flashbox: el fichero de traza " + fifo + " no es un fichero normal\n" + USAGE);
    EXPECT_FALSE(file_exists(dir.file("flash.bin"))) << "refused before the cable";
}

// Standard output closed by whoever started the program: the first file it
// opens would get number 1, and the menu would be written into the trace.
TEST(TraceFile, AClosedStandardOutputNeverPutsTheMenuIntoTheTrace) {
    TempDir dir;
    const std::string trace = dir.file("trace.vcd");
    // Holds the argument strings while the child's argv points into them, up to the execv.
    std::vector<std::string> owned{FLASHBOX_BINARY, "--trace", trace, "--cable", "sim:" + dir.file("flash.bin")};
    int err_fd = -1;
    pid_t pid = fork_in_session(nullptr, false, &err_fd, [&]() -> int {
        close(STDOUT_FILENO);
        std::vector<char *> argv;
        for (auto &a : owned) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails; 127 then cannot be mistaken for the status 1 expected
        // below.
        return 127;
    });
    std::string err = drain(err_fd, 20000);
    close(err_fd);
    EXPECT_EQ(wait_child(pid, 20000), 1) << "the console is gone: " << err;
    std::string text = read_file(trace);
    EXPECT_THAT(text, Not(HasSubstr("Quenvar-Flashbox")));
    EXPECT_THAT(text, Not(HasSubstr("0 -> Fin")));
    // The two checks above would also pass on an empty trace, so it must parse and hold the clock
    // edges too.
    VcdTrace t = read_vcd(trace);
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(t.edges("tck", 1).size(), 2u) << "the start-up TRST pulse";
}

} // namespace
