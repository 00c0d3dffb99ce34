// OpenOCD's own ftdi driver on the emulated FT2232H: an MPSSE host written
// by others finds the L64108, plays an SVF job into the flash file and
// serves the openocd: cable with the results the sim: cable gives.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "tests/ft2232h_sim.h"
#include "tests/openocd_process.h"
#include "tests/pty_support.h"
#include "tests/receiver_sim_process.h"
#include "tests/terminal_session.h"

namespace {

using namespace terminal_session;

// Runs the real openocd as a child process with the emulated adapter loaded into it, and judges it
// by its log, the adapter's counters and the flash file it leaves. The fixture writes two equal
// flash files and an image: usb.bin sits behind the emulated adapter, sim.bin behind the simulated
// cable. Two tests keep OpenOCD running as a server and stop it before reading what it left; the
// third has it play one SVF job and exit.
constexpr uint32_t SECTOR_1 = 0x8000;
constexpr uint32_t IMAGE_WORDS = 300;

class OpenOcdOnEmulatedFt2232h : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_openocd()) GTEST_SKIP() << "openocd is not installed";
        if (!have_ft2232h_sim()) GTEST_SKIP() << "the emulated FT2232H was not built";
        ASSERT_TRUE(dir.ok());
        words = write_comparison_files(dir, IMAGE_WORDS);
    }

    // The emulator object sets the environment the OpenOCD process inherits, so it must exist
    // before that process starts. options is appended to the file path as it stands and must bring
    // its own leading comma.
    void start_openocd(const std::string &options = "") {
        usb = std::make_unique<EmulatedFt2232h>(dir.file("usb.bin") + options);
        openocd = std::make_unique<OpenOcdProcess>(0, std::vector<std::string>{openocd_config("ft2232h-sim.cfg")});
        ASSERT_NE(openocd->tcl_port(), 0u) << openocd->log();
    }

    // Members are destroyed from last to first: the OpenOCD process goes before the emulator
    // restores the environment, and the directory with their files goes last.
    TempDir dir;
    std::vector<uint16_t> words;
    std::unique_ptr<EmulatedFt2232h> usb;
    std::unique_ptr<OpenOcdProcess> openocd;
};

TEST_F(OpenOcdOnEmulatedFt2232h, FindsTheL64108AtThirtyMegahertz) {
    start_openocd();
    // The Tcl server may listen before the chain is scanned.
    wait_until([&] { return openocd->log().find("tap/device found") != std::string::npos; }, 10000);
    std::string log = openocd->log();
    EXPECT_NE(log.find("clock speed 30000 kHz"), std::string::npos) << log;
    EXPECT_NE(log.find("l64108.tap tap/device found: 0x6139d06d"), std::string::npos) << log;
    openocd->stop(SIGTERM); // OpenOCD closes the adapter, then ends by the signal
    std::map<std::string, double> stats = usb->stats();
    // A counter missing from the map reads as 0 here, so all three checks also fail when no
    // counters were written.
    EXPECT_GT(stats["tck"], 0);
    EXPECT_GT(stats["usb_out_bytes"], 0);
    EXPECT_GE(stats["turnarounds"], 1);
}

TEST_F(OpenOcdOnEmulatedFt2232h, ServesTheOpenOcdCableWithTheResultsOfTheSimulatedCable) {
    start_openocd();
    auto both = [&](std::vector<std::string> args, int status, const char *output = nullptr) {
        std::string out = output ? dir.file(output) : "";
        if (output) args.push_back(out);
        std::vector<std::string> on_sim{"--quiet", "--cable", "sim:" + dir.file("sim.bin")};
        std::vector<std::string> on_usb{"--quiet", "--cable", openocd->cable()};
        on_sim.insert(on_sim.end(), args.begin(), args.end());
        on_usb.insert(on_usb.end(), args.begin(), args.end());
        RunResult sim = run_flashbox(on_sim);
        Bytes sim_file = output ? file_bytes(out) : Bytes{};
        // Both runs write to the same path; with the first copy gone, the second run cannot pass
        // on the first one's bytes.
        if (output) std::remove(out.c_str());
        RunResult ocd = run_flashbox(on_usb);
        EXPECT_EQ(sim.status, status) << args[0] << ": " << sim.err;
        EXPECT_EQ(ocd.status, status) << args[0] << ": " << ocd.err;
        EXPECT_EQ(ocd.out, sim.out) << args[0];
        if (output) {
            EXPECT_EQ(file_bytes(out), sim_file) << args[0];
        }
    };
    both({"info"}, 0);
    both({"program", dir.file("image.bin")}, 0);
    both({"verify", dir.file("image.bin")}, 0);
    // 0x400 bytes are 512 words, so the copy runs past the image's 300.
    both({"read", "--address", "BFC10000", "--length", "0x400"}, 0, "copy.bin");
    openocd->stop(SIGTERM); // OpenOCD closes the adapter, then ends by the signal
    EXPECT_EQ(file_bytes(dir.file("usb.bin")), file_bytes(dir.file("sim.bin"))) << "the flash holds the same";
}

TEST_F(OpenOcdOnEmulatedFt2232h, PlaysTheSvfJobIntoTheFlash) {
    std::string svf = dir.file("job.svf");
    RunResult made = run_flashbox({"svf", "program", dir.file("image.bin"), svf});
    ASSERT_EQ(made.status, 0) << made.err;
    // Created only after the job file is made: the flashbox run above goes without the emulator,
    // the openocd run below inherits it.
    usb = std::make_unique<EmulatedFt2232h>(dir.file("usb.bin"));
    std::string log;
    int status = run_program({"openocd", "-f", openocd_config("ft2232h-sim.cfg"), "-c", "tcl_port disabled", "-c",
                              "gdb_port disabled", "-c", "init", "-c", "svf -tap l64108.tap " + svf + " quiet", "-c",
                              "shutdown"},
                             &log, 120);
    EXPECT_EQ(status, 0) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    EXPECT_NE(log.find("svf file programmed successfully"), std::string::npos);
    Bytes flash = file_bytes(dir.file("usb.bin"));
    ASSERT_EQ(flash.size(), 2u * FLASH_WORDS);
    int wrong = 0;
    for (uint32_t w = 0; w < FLASH_WORDS; ++w) {
        uint16_t expected = former_word(w);
        // Byte address BFC10000 is word 0x8000. Words 0x8000 to 0x812B must hold the image, the
        // rest of that sector 0xFFFF, and words outside it their former value.
        if (w >= SECTOR_1 && w < SECTOR_1 + SECTOR_WORDS) expected = w - SECTOR_1 < IMAGE_WORDS ? words[w - SECTOR_1] : 0xFFFF;
        // Every mismatch is counted, but only the first five are reported.
        if (word_at(flash, w) != expected && ++wrong <= 5)
            ADD_FAILURE() << format("flash word %05X holds %04X, not %04X", w, word_at(flash, w), expected);
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
