// What receiver-sim says on its standard error: every line in its own name,
// those it writes while a signal ends it included, and a warning when anyone
// beyond this machine could reach the receiver's pins.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tests/receiver_sim_process.h"
#include "tests/temp_dir.h"

namespace {

struct BindCase {
    const char *name;
    const char *address; // what --bind gets; the test connects through 127.0.0.1 only
    bool warns;
};

class ReceiverSimBind : public ::testing::TestWithParam<BindCase> {};

TEST_P(ReceiverSimBind, WarnsWhenItListensBeyondLoopback) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ReceiverSimProcess server(dir.file("flash.bin"), {"--bind", GetParam().address});
    ASSERT_NE(server.port(), 0u) << server.start_error();
    int fd = connect_loopback(server.port());
    EXPECT_GE(fd, 0) << "served on loopback as well";
    if (fd >= 0) close(fd);
    EXPECT_EQ(server.stop(SIGTERM), 128 + SIGTERM);
    const std::string warning = std::string("receiver-sim: aviso: escucha en ") + GetParam().address +
                                "; quien se conecte maneja las patillas del receptor\n";
    const std::string log = server.stderr_text();
    EXPECT_EQ(log.find(warning) != std::string::npos, GetParam().warns) << log;
    EXPECT_EQ(log.find("aviso"), GetParam().warns ? log.find(warning) + 14 : std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Addresses, ReceiverSimBind,
                         ::testing::Values(BindCase{"Loopback", "127.0.0.1", false},
                                           BindCase{"EveryInterface", "0.0.0.0", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The flash file cannot be written back when a signal ends the server (its
// temporary file is gone): the line that says so is the server's own.
TEST(ReceiverSimMessages, TheWriteBackFailureAtASignalNamesReceiverSim) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    int removed = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("flash.bin.", 0) == 0) removed += unlink(entry.path().c_str()) == 0;
    ASSERT_EQ(removed, 1) << "the temporary file beside the flash file";
    server.stop(SIGTERM);
    const std::string log = server.stderr_text();
    EXPECT_NE(log.find("receiver-sim: no se pudo guardar la flash simulada en " + dir.file("flash.bin") + ": "),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("flashbox:"), std::string::npos) << log;
}

TEST(ReceiverSimMessages, AFlashFileOfAnotherSizeIsRefusedInItsName) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    write_bytes(dir.file("flash.bin"), std::vector<uint8_t>(1000, 0xFF));
    std::string output;
    EXPECT_EQ(run_program({RECEIVER_SIM_BINARY, "--port", "0", dir.file("flash.bin")}, &output), 1);
    EXPECT_EQ(output.rfind("receiver-sim: ", 0), 0u) << output;
    EXPECT_EQ(output.find("flashbox:"), std::string::npos) << output;
}

// The server takes the cable's options, part= with them: a 1 MiB file is
// not the 2 MiB part's, and an unknown part is a usage error.
TEST(ReceiverSimMessages, ThePartOptionSetsTheFlashFilesSize) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    write_bytes(dir.file("flash.bin"), std::vector<uint8_t>(0x100000, 0xFF));
    std::string output;
    EXPECT_EQ(run_program({RECEIVER_SIM_BINARY, "--port", "0", dir.file("flash.bin") + ",part=am29lv160db"}, &output),
              1);
    EXPECT_NE(output.find("debe tener 2097152 (2 MiB)"), std::string::npos) << output;
    EXPECT_EQ(run_program({RECEIVER_SIM_BINARY, "--port", "0", dir.file("flash.bin") + ",part=am29f010"}, &output), 2);
    EXPECT_NE(output.find("part=am29f010"), std::string::npos) << output;
}

} // namespace
