// A command for scripts whose standard output is a pipe that nobody reads
// any more (`flashbox info | head -1` after head has quit): the program is
// not killed by the broken pipe (its end hooks must run: the simulated
// flash written back, the port released), it ends quietly as the shell's
// tools end there, status 128 + SIGPIPE with no message, and the simulated
// flash is left whole. Any other failed write stays an error, status 1.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/temp_dir.h"

namespace {

struct LostOutputCase {
    const char *name;
    std::vector<std::string> job;
    bool closed_pipe; // else standard output is /dev/full
    int status;
    bool quiet; // nothing on standard error
};

void PrintTo(const LostOutputCase &c, std::ostream *os) { *os << c.name; }

class ScriptOutputLost : public ::testing::TestWithParam<LostOutputCase> {};

TEST_P(ScriptOutputLost, EndsAsTheToolsDoAndLeavesTheFlashWhole) {
    const LostOutputCase &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string flash = dir.file("flash.bin");
    std::vector<uint8_t> contents(1u << 20);
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = uint8_t(i * 7 + 3);
    write_bytes(flash, contents);

    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    close(out[0]); // the reader has quit before the first result
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    std::vector<std::string> args = {FLASHBOX_BINARY, "--cable", "sim:" + flash};
    args.insert(args.end(), c.job.begin(), c.job.end());
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        if (c.closed_pipe) dup2(out[1], 1);
        else dup2(open("/dev/full", O_WRONLY), 1);
        dup2(err[1], 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    const std::string said = drain(err[0]);
    close(err[0]);
    EXPECT_EQ(wait_child(pid, 60000), c.status) << "not killed by SIGPIPE (" << KILLED_BY_SIGNAL + 13 << "): " << said;
    if (c.quiet) EXPECT_EQ(said, "");
    else EXPECT_NE(said, "");
    EXPECT_EQ(file_bytes(flash), contents) << "the flash file is whole";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ScriptOutputLost,
    ::testing::Values(LostOutputCase{"Info", {"info"}, true, 128 + 13, true},
                      LostOutputCase{"InfoWithChecksum", {"info", "--checksum"}, true, 128 + 13, true},
                      LostOutputCase{"ReadToStandardOutput", {"read", "-", "--length", "64k", "--quiet"}, true,
                                     128 + 13, true},
                      LostOutputCase{"ReadRawToStandardOutput", {"read", "-", "--raw", "--quiet"}, true, 128 + 13,
                                     true},
                      // A full disk is no reader that quit: an error.
                      LostOutputCase{"InfoOnAFullDevice", {"info"}, false, 1, true},
                      LostOutputCase{"ReadOnAFullDevice", {"read", "-", "--length", "64k", "--quiet"}, false, 1,
                                     false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
