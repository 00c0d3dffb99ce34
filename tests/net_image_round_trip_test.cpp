// An image programmed and read back at the menu through the network cable
// (receiver-sim over remote:) gives the same files and the same flash as the
// same keys on the simulated receiver in-process (sim:).
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "flash/boundary_scan.h"
#include "cable/tck.h"
#include "prompt/input.h"
#include "console/menu.h"
#include "console/tool_state.h"
#include "adapters/cable_table.h"
#include "cable/cable.h"
#include "host/clock.h"
#include "host/console_io.h"
#include "cable/port.h"
#include "host/program_end.h"
#include "image/image_format.h"
#include "tests/receiver_sim_process.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_support.h"

namespace {

// 128 words at the start of sector 3 (CPU address 0xBFC30000), in the image
// layout: "QUEN", the CPU address and the byte length, big-endian, then the
// words high byte first.
std::vector<uint8_t> test_image() {
    std::vector<uint16_t> words;
    uint32_t x = 0x2468ACE1;
    for (int i = 0; i < 128; ++i) {
        x = x * 1103515245u + 12345u;
        words.push_back(static_cast<uint16_t>(x >> 13));
    }
    return test_images::image_bytes(0xBFC30000, 0x100, words);
}

class NetImageRoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        image = dir.file("image.bin");
        write_bytes(image, test_image());
    }

    // Key 3 with the image, key 4 reading the same 0x100 bytes back, key 0.
    std::string run_session(const std::string &read_back) {
        ScriptedConsole con;
        con.input = "3" + image + "\ns" + "4BFC30000\n100\n" + read_back + "\ns" + "0k";
        install_scripted_console(con);
        catch_program_end();
        reset_tool_state();
        int status = status_of([] { run_menu_session(); });
        EXPECT_EQ(status, -1) << "the session ends at key 0:\n" << con.output;
        run_program_end_hooks(); // the cable closes, a sim: flash is written back
        install_null_port();
        install_host_clocks();
        install_terminal_console();
        return con.output;
    }

    TempDir dir;
    std::string image;
};

TEST_F(NetImageRoundTrip, GivesTheSameFilesAsTheSimulatedCable) {
    std::string error;
    ASSERT_EQ(open_cable("sim:" + dir.file("sim-flash.bin"), &error), 0) << error;
    std::string sim_output = run_session(dir.file("sim-read.bin"));
    EXPECT_NE(sim_output.find("Fin:FFFF FFFF FFFF FFFF  ok\n"), std::string::npos) << sim_output;

    ReceiverSimProcess server(dir.file("net-flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    ASSERT_EQ(open_cable("remote:127.0.0.1:" + std::to_string(server.port()), &error), 0) << error;
    std::string net_output = run_session(dir.file("net-read.bin"));
    EXPECT_EQ(server.stop(SIGTERM), 128 + SIGTERM);
    // No command reached a busy flash, and no other fault was recorded.
    EXPECT_EQ(server.stderr_text().find("el receptor simulado registro"), std::string::npos) << server.stderr_text();

    EXPECT_NE(net_output.find("\rTest s: 3 d:BFC30000 Ini:"), std::string::npos) << net_output;
    EXPECT_NE(net_output.find("Fin:FFFF FFFF FFFF FFFF  ok\n"), std::string::npos) << net_output;
    EXPECT_NE(net_output.find("\nFin de lectura\n"), std::string::npos) << net_output;
    std::vector<uint8_t> expected = test_image();
    EXPECT_EQ(file_bytes(dir.file("net-read.bin")), expected) << "the image comes back over the network";
    EXPECT_EQ(file_bytes(dir.file("net-read.bin")), file_bytes(dir.file("sim-read.bin")));
    std::vector<uint8_t> net_flash = file_bytes(dir.file("net-flash.bin"));
    ASSERT_EQ(net_flash.size(), 1u << 20);
    EXPECT_TRUE(net_flash == file_bytes(dir.file("sim-flash.bin"))) << "both flashes hold the same bytes";
    // Sector 3 starts at word 0x18000, byte 0x30000 of the flash file, words high byte first.
    EXPECT_TRUE(std::equal(expected.begin() + 12, expected.end(), net_flash.begin() + 0x30000));
}

} // namespace
