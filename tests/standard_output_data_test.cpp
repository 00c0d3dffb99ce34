// "-" for a job's data (read -, --backup -) on a standard output that
// cannot take them: closed by whoever started the program (/dev/null stands
// in for it) or open only for reading. The data would go nowhere while the
// job reported them written and went on to program the flash: an error
// naming standard output, before the cable is opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"

namespace {

enum class Stdout { closed, read_only };

struct NowhereCase {
    const char *name;
    std::vector<std::string> args; // IMG: an image of sector 3
    Stdout given;
    const char *message;
};

void PrintTo(const NowhereCase &c, std::ostream *os) { *os << c.name; }

const char *const CLOSED = "flashbox: la salida estandar esta cerrada; para -, abrela sobre un fichero o un programa\n";
const char *const READ_ONLY =
    "flashbox: la salida estandar esta abierta solo para lectura; para -, ha de poderse escribir\n";

class DataForANowhereStandardOutput : public ::testing::TestWithParam<NowhereCase> {};

TEST_P(DataForANowhereStandardOutput, IsAnErrorBeforeTheFlashIsTouched) {
    const NowhereCase &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string flash = dir.file("flash.bin");
    std::vector<uint8_t> former(1u << 20);
    for (size_t i = 0; i < former.size(); ++i) former[i] = uint8_t(i * 5 + 1);
    write_bytes(flash, former);
    std::vector<uint16_t> words(0x800);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = test_words::image_word(i);
    write_bytes(dir.file("img.bin"), test_images::image_bytes(0xBFC30000, 2 * uint32_t(words.size()), words));
    write_bytes(dir.file("only-read"), {});

    std::vector<std::string> owned{FLASHBOX_BINARY, "--cable", "sim:" + flash};
    for (const std::string &a : c.args) owned.push_back(a == "IMG" ? dir.file("img.bin") : a);
    const std::string only_read = dir.file("only-read");
    int err_fd = -1;
    pid_t pid = fork_in_session(nullptr, false, &err_fd, [&]() -> int {
        close(STDOUT_FILENO);
        if (c.given == Stdout::read_only && open(only_read.c_str(), O_RDONLY) != STDOUT_FILENO) return 126;
        std::vector<char *> argv;
        for (auto &a : owned) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        return 127;
    });
    std::string err = drain(err_fd, 240000);
    close(err_fd);
    EXPECT_EQ(wait_child(pid, 240000), 1) << err;
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(file_bytes(flash), former) << "the flash is untouched";
    EXPECT_EQ(file_bytes(only_read).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, DataForANowhereStandardOutput,
    ::testing::Values(NowhereCase{"BackupToAClosedOne", {"program", "IMG", "--backup", "-"}, Stdout::closed, CLOSED},
                      NowhereCase{"BackupToAReadOnlyOne", {"program", "IMG", "--backup", "-"}, Stdout::read_only,
                                  READ_ONLY},
                      NowhereCase{"ReadToAClosedOne", {"read", "-"}, Stdout::closed, CLOSED},
                      NowhereCase{"ReadToAReadOnlyOne", {"read", "-", "--length", "0x200"}, Stdout::read_only,
                                  READ_ONLY},
                      NowhereCase{"QuietReadToAClosedOne", {"--quiet", "read", "-", "--raw"}, Stdout::closed,
                                  CLOSED}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
