// The commands for scripts through real OpenOCD (remote_bitbang adapter on
// receiver-sim) against the same commands on sim: with the same flash: the
// same results on standard output, the same statuses, the same files; and
// the ways an OpenOCD can fail a job, each one line and status 1.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/openocd_process.h"
#include "tests/pty_support.h"
#include "tests/receiver_sim_process.h"
#include "tests/terminal_session.h"

namespace {

using namespace terminal_session;

constexpr uint32_t SECTOR_1 = 0x8000;
constexpr uint32_t IMAGE_WORDS = 300;

std::vector<uint16_t> program_words() {
    std::vector<uint16_t> w = image_words(IMAGE_WORDS);
    w[17] = 0xFFFF; // a blank word: not written, still checked
    return w;
}

class OpenOcdScripts : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_openocd()) GTEST_SKIP() << "openocd is not installed";
        ASSERT_TRUE(dir.ok());
        write_bytes(dir.file("sim.bin"), flash_bytes(former_word));
        write_bytes(dir.file("served.bin"), flash_bytes(former_word));
        write_bytes(dir.file("image.bin"), image_bytes(0xBFC10000, 2 * IMAGE_WORDS, program_words()));
        server = std::make_unique<ReceiverSimProcess>(dir.file("served.bin"));
        ASSERT_NE(server->port(), 0u) << server->start_error();
        openocd = std::make_unique<OpenOcdProcess>(server->port());
        ASSERT_NE(openocd->tcl_port(), 0u) << openocd->log();
    }

    // The same command on both cables; their results must agree. An
    // output file has the same name in both runs (the output names it).
    void both(std::vector<std::string> args, int status, const char *output_file = nullptr) {
        std::string out = output_file ? dir.file(output_file) : "";
        if (output_file) args.push_back(out);
        std::vector<std::string> on_sim{"--quiet", "--cable", "sim:" + dir.file("sim.bin")};
        std::vector<std::string> on_ocd{"--quiet", "--cable", openocd->cable()};
        on_sim.insert(on_sim.end(), args.begin(), args.end());
        on_ocd.insert(on_ocd.end(), args.begin(), args.end());
        RunResult sim = run_flashbox(on_sim);
        std::vector<uint8_t> sim_file = output_file ? file_bytes(out) : std::vector<uint8_t>{};
        if (output_file) std::remove(out.c_str());
        RunResult ocd = run_flashbox(on_ocd);
        EXPECT_EQ(sim.status, status) << args[0] << ": " << sim.err;
        EXPECT_EQ(ocd.status, sim.status) << args[0] << ": " << ocd.err;
        EXPECT_EQ(ocd.out, sim.out) << args[0];
        EXPECT_EQ(ocd.err, sim.err) << args[0];
        if (output_file) {
            EXPECT_FALSE(sim_file.empty());
            EXPECT_EQ(file_bytes(out), sim_file) << args[0];
        }
    }

    TempDir dir;
    std::unique_ptr<ReceiverSimProcess> server;
    std::unique_ptr<OpenOcdProcess> openocd;
};

TEST_F(OpenOcdScripts, InfoProgramVerifyAndReadGiveWhatTheSimulatedCableGives) {
    both({"info"}, 0);
    both({"program", dir.file("image.bin")}, 0);
    both({"verify", dir.file("image.bin")}, 0);
    both({"read", "--address", "BFC10000", "--length", "0x400"}, 0, "copy.bin");
    both({"read", "--raw", "--address", "BFC10000", "--length", "0x400"}, 0, "raw.bin");
    // An image the flash does not hold: the same differences, status 3.
    std::vector<uint16_t> other = program_words();
    other[200] ^= 0x0101;
    write_bytes(dir.file("other.bin"), image_bytes(0xBFC10000, 2 * IMAGE_WORDS, other));
    both({"verify", dir.file("other.bin")}, 3);
    EXPECT_EQ(server->stop(SIGTERM), 128 + SIGTERM);
    EXPECT_EQ(file_bytes(dir.file("served.bin")), file_bytes(dir.file("sim.bin"))) << "the flash holds the same";
    EXPECT_EQ(openocd->log().find("Assertion"), std::string::npos) << openocd->log();
}

// A job whose OpenOCD goes away under it ends with one line, status 1.
// (An OpenOCD without the tap, or with another tap: OpenOcdRefusal, which
// runs the program too.)
TEST_F(OpenOcdScripts, AnOpenOcdKilledMidJobEndsItWithOneLine) {
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        openocd->stop(SIGKILL);
    });
    RunResult r = run_flashbox({"--quiet", "--cable", openocd->cable(), "read", dir.file("whole.bin")});
    killer.join();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("flashbox: se ha perdido la conexion con OpenOCD en 127.0.0.1:", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(file_exists(dir.file("whole.bin"))) << "a read cut short leaves no file";
}

TEST(OpenOcdMissing, NoOpenOcdRunningIsOneLineAndStatusOne) {
    // Port 1 (tcpmux): nothing listens there on a test machine.
    ASSERT_LT(connect_loopback(1), 0);
    for (const char *command : std::vector<const char *>{"info", nullptr}) {
        std::vector<std::string> args{"--cable", "openocd:127.0.0.1:1"};
        if (command) args.push_back(command);
        RunResult r = run_flashbox(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "flashbox: no se puede conectar con OpenOCD en 127.0.0.1:1: conexion rechazada "
                         "(OpenOCD debe estar en marcha con su servidor Tcl, tcl_port 1)\n");
        EXPECT_EQ(r.out, "") << "no banner";
    }
}

} // namespace
