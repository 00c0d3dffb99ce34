// The network pieces as a user meets them: receiver-sim as its own process,
// OpenOCD and sigrok as the general tools of the field, and flashbox's own
// binary with --trace and --cable remote:.
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "cable/remote_busy.h"
#include "console/command_line.h"
#include "tests/console_texts.h"
#include "tests/pty_support.h"
#include "tests/receiver_sim_process.h"
#include "tests/temp_dir.h"
#include "tests/vcd_reader.h"
#include <gtest/gtest.h>

namespace {

constexpr uint32_t L64108_IDCODE = 0x6139D06D;

bool have_tool(const char *name) {
    std::string out;
    return run_program({"sh", "-c", std::string("command -v ") + name}, &out, 10) == 0;
}

// Sends commands and collects exactly expect answer bytes (bounded wait).
std::string exchange(int fd, const std::string &commands, size_t expect) {
    send(fd, commands.data(), commands.size(), MSG_NOSIGNAL);
    std::string answers;
    pollfd p{fd, POLLIN, 0};
    while (answers.size() < expect && poll(&p, 1, 10000) == 1) {
        char buf[256];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answers.append(buf, static_cast<size_t>(n));
    }
    return answers;
}

// The remote_bitbang bytes that read the identification register from any
// TAP state, written from the protocol ('0'..'7' = TCK*4 + TMS*2 + TDI): five
// TMS=1 clocks to Test-Logic-Reset (which selects IDCODE), on to Shift-DR,
// then 32 bits of "falling edge, read, rising edge". All in one piece, so
// that the 32 reads are pipelined.
std::string idcode_read() {
    std::string s = "r";
    for (int i = 0; i < 6; ++i) s += "26";
    s += "04" "26" "04" "04"; // Run-Test/Idle, Select-DR, Capture-DR, Shift-DR
    for (int i = 0; i < 32; ++i) s += "0R4";
    return s;
}

uint32_t bits_lsb_first(const std::string &answers) {
    uint32_t v = 0;
    for (size_t k = 0; k < answers.size() && k < 32; ++k)
        if (answers[k] == '1') v |= 1u << k;
    return v;
}

class ReceiverSim : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempDir dir;
};

TEST_F(ReceiverSim, AnswersTheIdentificationOverTheProtocol) {
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    int fd = connect_loopback(server.port());
    ASSERT_GE(fd, 0);
    std::string answers = exchange(fd, idcode_read(), 32);
    EXPECT_EQ(answers.size(), 32u);
    EXPECT_EQ(bits_lsb_first(answers), L64108_IDCODE) << answers;
    close(fd);
}

TEST_F(ReceiverSim, SurvivesGarbageAndAClientThatLeavesMidScan) {
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    // A byte outside the protocol ends that connection: the server closes it.
    int fd = connect_loopback(server.port());
    ASSERT_GE(fd, 0);
    std::string rest = exchange(fd, "01R5X0R", 10);
    EXPECT_EQ(rest, "1") << "the read before the bad byte is answered (TDO idles high), none after it";
    close(fd);
    // A client that goes away in the middle of a data scan.
    fd = connect_loopback(server.port());
    ASSERT_GE(fd, 0);
    std::string half = idcode_read();
    exchange(fd, half.substr(0, half.size() / 2), 0);
    close(fd);
    // The next client is served from wherever the TAP was left.
    fd = connect_loopback(server.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bits_lsb_first(exchange(fd, idcode_read(), 32)), L64108_IDCODE);
    // One client at a time: a second one is told so in one line and closed
    // at once, not left waiting.
    int second = connect_loopback(server.port());
    ASSERT_GE(second, 0);
    const std::string refusal = exchange(second, "R", 1000);
    EXPECT_EQ(refusal.rfind(std::string(REMOTE_BUSY_LINE) + " (127.0.0.1:", 0), 0u) << "refused: " << refusal;
    EXPECT_EQ(refusal.find('\n'), refusal.size() - 1) << "one line, then closed: " << refusal;
    close(second);
    EXPECT_EQ(exchange(fd, "R", 1).size(), 1u) << "the first client is still served";
    EXPECT_EQ(exchange(fd, "Q", 1), "") << "Q ends the connection";
    close(fd);
    EXPECT_EQ(server.stop(SIGTERM), 128 + SIGTERM);
    std::string log = server.stderr_text();
    EXPECT_NE(log.find("receiver-sim: byte 0x58 fuera del protocolo, se cierra la conexion"), std::string::npos) << log;
    EXPECT_NE(log.find("receiver-sim: el cliente se ha desconectado"), std::string::npos) << log;
    EXPECT_NE(log.find("receiver-sim: el cliente ha terminado"), std::string::npos) << log;
    EXPECT_NE(log.find("receiver-sim: se rechaza otro cliente: ya hay uno conectado"), std::string::npos) << log;
}

TEST_F(ReceiverSim, WritesTheFlashFileBackWhenStopped) {
    std::string flash = dir.file("flash.bin");
    ReceiverSimProcess server(flash);
    ASSERT_NE(server.port(), 0u) << server.start_error();
    EXPECT_EQ(server.stop(SIGINT), 128 + SIGINT);
    std::vector<uint8_t> bytes = file_bytes(flash);
    ASSERT_EQ(bytes.size(), 1u << 20) << "a missing file starts as erased flash and is written back";
    EXPECT_EQ(bytes.front(), 0xFF);
    EXPECT_EQ(bytes.back(), 0xFF);
}

// A client that floods reads and takes no answers blocks the server in
// sending them; a SIGTERM still stops it, with the flash file written back.
TEST_F(ReceiverSim, StopsOnASignalWhileAClientTakesNoAnswers) {
    std::string flash = dir.file("flash.bin");
    ReceiverSimProcess server(flash);
    ASSERT_NE(server.port(), 0u) << server.start_error();
    int fd = connect_loopback(server.port());
    ASSERT_GE(fd, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string reads(4096, 'R');
    // Until the server stops taking commands for a while: it waits to send.
    for (size_t sent = 0; sent < (64u << 20);) {
        ssize_t n = send(fd, reads.data(), reads.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 300) == 0) break;
    }
    EXPECT_EQ(server.stop(SIGTERM), 128 + SIGTERM);
    close(fd);
    EXPECT_EQ(file_bytes(flash).size(), 1u << 20);
}

struct UsageCase {
    std::vector<std::string> args;
    int status;
    const char *text;
};

class ReceiverSimUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(ReceiverSimUsage, RefusesWrongCommandLines) {
    std::vector<std::string> argv{RECEIVER_SIM_BINARY};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    std::string out;
    EXPECT_EQ(run_program(argv, &out, 20), GetParam().status) << out;
    EXPECT_NE(out.find(GetParam().text), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiverSimUsage,
    ::testing::Values(UsageCase{{"flash.bin"}, 2, "receiver-sim: falta --port N\nUso: receiver-sim --port N"},
                      UsageCase{{"--port", "65536", "f.bin"}, 2, "receiver-sim: puerto no valido: 65536"},
                      UsageCase{{"--port", "0"}, 2, "receiver-sim: falta el fichero de la flash"},
                      UsageCase{{"--port", "0", "--verbose", "f.bin"}, 2, "receiver-sim: opcion desconocida: --verbose"},
                      UsageCase{{"--port", "0", "--port", "1", "f.bin"}, 2, "receiver-sim: la opcion --port se ha dado dos veces\nUso:"},
                      UsageCase{{"--bind", "127.0.0.1", "--port", "0", "--bind", "::1", "f.bin"}, 2,
                                "receiver-sim: la opcion --bind se ha dado dos veces\nUso:"},
                      UsageCase{{"--port", "0", "f.bin,erase-ms=1,erase-ms=2"}, 2,
                                "receiver-sim: la opcion erase-ms del receptor simulado se ha dado dos veces\nUso:"},
                      UsageCase{{"--help"}, 0, "Uso: receiver-sim --port N [--bind DIRECCION] FICHERO[,OPCION...]"}));

// flashbox's command line around the trace and the network cable.
TEST(FlashboxNetCommandLine, ATraceThatCannotBeCreatedIsAUsageError) {
    RunResult r = run_flashbox({"--trace", "/nonexistent-dir/t.vcd", "--cable", "remote:127.0.0.1:1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("flashbox: no se puede crear el fichero de traza /nonexistent-dir/t.vcd: no existe\n" +
                         std::string(USAGE_TEXT)),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "") << "no banner: nothing was started";
    EXPECT_EQ(run_flashbox({"--trace"}).status, 2);
}

TEST(FlashboxNetCommandLine, ARemoteCableNobodyAnswersEndsWithStatusOne) {
    RunResult r = run_flashbox({"--cable", "remote:127.0.0.1:1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "flashbox: no se puede conectar con 127.0.0.1:1: conexion rechazada\n");
    EXPECT_EQ(r.out, "");
}

// flashbox in a terminal of its own, driven by keys.
class FlashboxAtTheMenu : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    // Runs flashbox with args, types keys after the menu shows and each time
    // the output holds the next awaited text; returns the exit status.
    int run(const std::vector<std::string> &args, const std::vector<std::pair<std::string, std::string>> &steps) {
        Pty pty;
        int out_fd = -1;
        pid_t pid = fork_in_session(&pty, true, &out_fd, [&]() -> int {
            std::vector<std::string> owned{FLASHBOX_BINARY};
            owned.insert(owned.end(), args.begin(), args.end());
            std::vector<char *> argv;
            for (auto &a : owned) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            return 127;
        });
        for (const auto &[await, keys] : steps) {
            bool seen = wait_until([&] {
                output += read_available(out_fd, 20);
                return output.find(await) != std::string::npos;
            }, 240000);
            EXPECT_TRUE(seen) << "waiting for " << await << " in:\n" << output;
            if (!seen) break;
            ssize_t n = write(pty.master, keys.data(), keys.size());
            EXPECT_EQ(n, static_cast<ssize_t>(keys.size()));
        }
        int status = wait_child(pid, 240000);
        output += drain(out_fd, 2000);
        close(out_fd);
        return status;
    }
    TempDir dir;
    std::string output;
};

const std::string MENU_END = "7 -> Verificacion rapida de la flash con un fichero";

TEST_F(FlashboxAtTheMenu, PassesTheQueryTestThroughTheNetworkCable) {
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    std::string trace = dir.file("remote.vcd");
    int status = run({"--cable", "remote:127.0.0.1:" + std::to_string(server.port()), "--trace", trace},
                     {{MENU_END, "2"}, {"Lectura QRY: OK", "0"}, {"Presiona una tecla para finalizar.", "k"}});
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(console_texts::IDENT_OK), std::string::npos) << output;
    EXPECT_NE(output.find("Lectura QRY: OK\n"), std::string::npos) << output;
    VcdTrace t = read_vcd(trace);
    EXPECT_EQ(t.error, "");
    EXPECT_GT(t.edges("tck", 1).size(), 1000u) << "the trace works on the network cable too";
}

// sigrok's JTAG decoder spells out the query test from the trace.
TEST_F(FlashboxAtTheMenu, SigrokDecodesTheQueryTestFromTheTrace) {
    if (!have_tool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    std::string trace = dir.file("query.vcd");
    int status = run({"--cable", "sim:" + dir.file("flash.bin"), "--trace", trace},
                     {{MENU_END, "2"}, {"Lectura QRY: OK", "0"}, {"Presiona una tecla para finalizar.", "k"}});
    ASSERT_EQ(status, 0) << output;
    std::string decoded;
    ASSERT_EQ(run_program({"sigrok-cli", "-i", trace, "-I", "vcd", "-P", "jtag:tck=tck:tms=tms:tdi=tdi:tdo=tdo:trst=trst",
                           "-A", "jtag=bitstring-tdi:bitstring-tdo"},
                          &decoded, 120),
              0)
        << decoded;
    for (const char *ir : {"IR TDI: 101 (0x5), 3 bits", "IR TDI: 111 (0x7), 3 bits", "IR TDI: 000 (0x0), 3 bits"})
        EXPECT_NE(decoded.find(ir), std::string::npos) << ir << " in\n" << decoded.substr(0, 4000);
    // The identification scan: longer than 32 bits on the wire (every shift
    // edge counts); its first 32 TDO bits, the rightmost ones, are the IDCODE.
    bool found = false;
    std::istringstream lines(decoded);
    std::string line;
    while (std::getline(lines, line)) {
        size_t at = line.find("DR TDO: ");
        if (at == std::string::npos) continue;
        std::string bits = line.substr(at + 8, line.find(' ', at + 8) - (at + 8));
        if (bits.size() < 32) continue;
        if (std::stoul(bits.substr(bits.size() - 32), nullptr, 2) == L64108_IDCODE) found = true;
    }
    EXPECT_TRUE(found) << decoded.substr(0, 4000);
}

} // namespace

// OpenOCD, the general JTAG tool, against receiver-sim.
namespace {

// The L64108's boundary register at power-up, from its documentation: these
// cells are 1, all others 0 (bus idle: CE#, WE#, OE# high, data bus released).
const std::vector<std::pair<int, int>> POWER_UP_ONES = {
    {0, 5},     {8, 8},     {10, 12},   {14, 16},   {18, 19},   {21, 22},   {24, 30},   {32, 33},
    {35, 37},   {39, 39},   {41, 43},   {47, 47},   {49, 49},   {52, 55},   {57, 57},   {97, 98},
    {101, 102}, {211, 211}, {213, 213}, {215, 215}, {221, 221}, {223, 223}, {225, 227}, {229, 229},
    {231, 233}, {235, 235}, {237, 237}, {239, 239}, {241, 241}, {244, 244}, {246, 249}, {254, 254},
    {256, 256}, {258, 258}, {260, 260}, {278, 278}, {285, 285}, {289, 290}, {292, 292}, {298, 299},
    {301, 301}, {344, 351}, {361, 361}};
constexpr int CELLS = 372;
constexpr int RELEASE_CELLS[] = {29, 53};
int data_out_cell(int bit) { return 179 + 2 * bit; }
int data_in_cell(int bit) { return 180 + 2 * bit; }

// The power-up image with the data bus driven (release cells 0) and word on
// the data-out cells; CE#, WE#, OE# stay high. As OpenOCD takes a field:
// hexadecimal, cell 0 (the first bit shifted) in the least significant bit.
std::string drive_word_scan(uint16_t word) {
    std::vector<int> cell(CELLS, 0);
    for (auto [from, to] : POWER_UP_ONES)
        for (int c = from; c <= to; ++c) cell[c] = 1;
    for (int c : RELEASE_CELLS) cell[c] = 0;
    for (int bit = 0; bit < 16; ++bit) cell[data_out_cell(bit)] = (word >> bit) & 1;
    std::string hex;
    for (int digit = (CELLS + 3) / 4 - 1; digit >= 0; --digit) {
        int v = 0;
        for (int b = 3; b >= 0; --b) {
            int c = digit * 4 + b;
            v = v * 2 + (c < CELLS ? cell[c] : 0);
        }
        hex += "0123456789abcdef"[v];
    }
    return "0x" + hex;
}

// The data-in cells of a captured boundary register as OpenOCD prints it.
int captured_word(const std::string &hex) {
    if (hex.empty() || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return -1;
    auto cell = [&](int c) {
        size_t digit = static_cast<size_t>(c / 4);
        if (digit >= hex.size()) return 0;
        char ch = hex[hex.size() - 1 - digit];
        int v = ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
        return (v >> (c % 4)) & 1;
    };
    int word = 0;
    for (int bit = 0; bit < 16; ++bit) word |= cell(data_in_cell(bit)) << bit;
    return word;
}

std::vector<std::string> output_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

} // namespace

TEST_F(ReceiverSim, OpenOcdFindsTheTapMeasuresBypassAndRoundTripsAWordUnderExtest) {
    if (!have_tool("openocd")) GTEST_SKIP() << "openocd is not installed";
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    std::string out;
    std::vector<std::string> argv{
        "openocd", "-c", "set RECEIVER_SIM_PORT " + std::to_string(server.port()),
        "-f", std::string(FLASHBOX_SOURCE_DIR) + "/openocd/receiver-sim.cfg", "-c", "tcl_port disabled", "-c", "init",
        // BYPASS: 32 bits come out one place later, after the captured 0.
        "-c", "irscan l64108.tap 0x7", "-c", "echo \"bypass [drscan l64108.tap 32 0x12345678]\"",
        // EXTEST: the first scan drives 0xA55A; the next one captures it while
        // it drives 0x1234, which the third one captures.
        "-c", "irscan l64108.tap 0x0", "-c", "drscan l64108.tap 372 " + drive_word_scan(0xA55A),
        "-c", "echo \"extest [drscan l64108.tap 372 " + drive_word_scan(0x1234) + "]\"",
        "-c", "echo \"extest [drscan l64108.tap 372 " + drive_word_scan(0x1234) + "]\"",
        "-c", "shutdown"};
    ASSERT_EQ(run_program(argv, &out, 120), 0) << out;
    EXPECT_NE(out.find("tap/device found: 0x6139d06d"), std::string::npos) << out;
    EXPECT_EQ(out.find("UNEXPECTED"), std::string::npos) << out;
    std::vector<int> words;
    bool bypass_seen = false;
    for (const auto &line : output_lines(out)) {
        if (line.rfind("bypass ", 0) == 0) {
            EXPECT_EQ(line, "bypass 2468acf0") << "a one-bit register that captures 0";
            bypass_seen = true;
        }
        if (line.rfind("extest ", 0) == 0) words.push_back(captured_word(line.substr(7)));
    }
    EXPECT_TRUE(bypass_seen) << out;
    EXPECT_EQ(words, (std::vector<int>{0xA55A, 0x1234})) << out;
    EXPECT_EQ(server.stop(SIGTERM), 128 + SIGTERM);
    EXPECT_EQ(server.stderr_text().find("el receptor simulado registro"), std::string::npos)
        << "only the flash bus moved: " << server.stderr_text();
}

// The trace is complete however the program ends.
TEST_F(FlashboxAtTheMenu, TheTraceIsCompleteAfterASignal) {
    std::string trace = dir.file("signal.vcd");
    Pty pty;
    int out_fd = -1;
    std::vector<std::string> owned{FLASHBOX_BINARY, "--cable", "sim:" + dir.file("flash.bin"), "--trace", trace};
    pid_t pid = fork_in_session(&pty, true, &out_fd, [&]() -> int {
        std::vector<char *> argv;
        for (auto &a : owned) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        return 127;
    });
    EXPECT_TRUE(wait_until([&] {
        output += read_available(out_fd, 20);
        return output.find(MENU_END) != std::string::npos;
    }, 120000)) << output;
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_child(pid, 120000), 128 + SIGTERM);
    close(out_fd);
    VcdTrace t = read_vcd(trace);
    EXPECT_EQ(t.error, "");
    // The start-up TRST pulse: two TCK cycles, the last one held back until
    // the end, and TRST low for the first second.
    EXPECT_EQ(t.edges("tck", 1).size(), 2u);
    EXPECT_EQ(t.edges("trst", 0).size(), 1u);
    EXPECT_EQ(t.level_at("trst", UINT64_MAX), 1);
    ASSERT_FALSE(t.stamps.empty());
    EXPECT_GE(t.stamps.back(), 1100000u) << "on the simulated receiver's clock: 1.1 s of start-up";
}

TEST(FlashboxTrace, IsCompleteWhenTheConsoleIsGone) {
    TempDir dir;
    std::string trace = dir.file("noconsole.vcd");
    RunResult r = run_flashbox({"--cable", "sim:" + dir.file("flash.bin"), "--trace", trace});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    VcdTrace t = read_vcd(trace);
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(t.edges("tck", 1).size(), 2u);
}
