// A command for scripts whose standard output is a pipe that nobody reads
// any more (`flashbox info | head -1` after head has quit): the program is
// not killed by the broken pipe, it ends with status 1, which no script
// takes for success, and the simulated flash is left whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/temp_dir.h"

namespace {

TEST(ScriptOutputLost, EndsWithStatusOneInsteadOfDyingOnTheBrokenPipe) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string flash = dir.file("flash.bin");
    std::vector<uint8_t> contents(1u << 20);
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = uint8_t(i * 7 + 3);
    write_bytes(flash, contents);

    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    close(out[0]); // the reader has quit before the first result
    std::string cable = "sim:" + flash, info = "info";
    std::string binary = FLASHBOX_BINARY, cable_option = "--cable";
    char *argv[] = {binary.data(), cable_option.data(), cable.data(), info.data(), nullptr};
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(null, 2);
        execv(argv[0], argv);
        _exit(127);
    }
    close(out[1]);
    EXPECT_EQ(wait_child(pid, 20000), 1) << "status 1, not killed by SIGPIPE (" << KILLED_BY_SIGNAL + 13 << ")";
    EXPECT_EQ(file_bytes(flash), contents) << "the flash file is whole";
}

} // namespace
