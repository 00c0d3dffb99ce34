// The openocd: cable against a real OpenOCD whose remote_bitbang adapter
// drives receiver-sim, and the pieces of its protocol on their own.
#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "adapters/cable_openocd.h"
#include "adapters/openocd_rpc.h"
#include "host/program_end.h"
#include "tests/openocd_process.h"
#include "tests/pty_support.h"
#include "tests/receiver_sim_process.h"
#include "tests/support/scan_bits.h"
#include "tests/tcl_stand_in.h"
#include "tests/temp_dir.h"
#include "tests/test_support.h"
#include <gtest/gtest.h>

namespace {

// Checks the openocd: cable on three levels: the reply and hex conversions alone, scans through a
// running OpenOCD, and scripted replies from a small Tcl server. Scan data is held one bit per
// byte, the first bit shifted at index 0, and bits_of and value_of convert it from and to
// integers. Captures are looked at after openocd_flush, and where a cable was opened the
// program-end hooks run while its other side still exists. Tests that need OpenOCD skip themselves
// when it is not installed.
constexpr uint32_t L64108_IDCODE = 0x6139D06D;
// 372 is not a multiple of 8: it takes 46 bytes and 4 bits, so a field printed in whole bytes has
// 94 digits and the top one must be 0.
constexpr int CELLS = 372;

// One reply text and what parse_catch_reply must make of it; code and message are compared just
// when ok is true.
struct CatchCase {
    const char *reply;
    bool ok;
    int code;
    const char *message;
};

// GoogleTest finds this overload through the argument's namespace and prints the reply in a
// failure instead of the struct's raw bytes.
void PrintTo(const CatchCase &c, std::ostream *os) { *os << '\'' << c.reply << '\''; }

class CatchReply : public ::testing::TestWithParam<CatchCase> {};

TEST_P(CatchReply, SplitsTheCodeFromTheMessage) {
    int code = -1;
    std::string message;
    EXPECT_EQ(parse_catch_reply(GetParam().reply, &code, &message), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(code, GetParam().code);
        EXPECT_EQ(message, GetParam().message);
    }
}

// An accepted reply is an integer, then exactly one Tcl word: bare, quoted or in braces. In a bare
// word the backslash is dropped, so \{ becomes {, while inside braces it stays. Two words after
// the code, an unclosed brace or a code that is not a number are refused. The doubled backslashes
// are C++ escapes for single ones.
INSTANTIATE_TEST_SUITE_P(
    Replies, CatchReply,
    ::testing::Values(CatchCase{"0 6139d06d", true, 0, "6139d06d"}, CatchCase{"0 {}", true, 0, ""},
                      CatchCase{"0 {00 06 6139d06d}", true, 0, "00 06 6139d06d"},
                      CatchCase{"0 {a\nb}", true, 0, "a\nb"},
                      CatchCase{"1 {invalid command name \"nosuch\"}", true, 1, "invalid command name \"nosuch\""},
                      CatchCase{"1 {Tap 'x' {nested} found}", true, 1, "Tap 'x' {nested} found"},
                      CatchCase{"1 unbalanced\\{brace", true, 1, "unbalanced{brace"},
                      // Inside braces a backslash is taken as it stands, and
                      // the brace it guards neither opens nor closes.
                      CatchCase{"1 {C:\\tmp\\job.svf: no such file}", true, 1, "C:\\tmp\\job.svf: no such file"},
                      CatchCase{"1 {a \\} b}", true, 1, "a \\} b"}, CatchCase{"0 {\\{}", true, 0, "\\{"},
                      CatchCase{"0 {x\\ny}", true, 0, "x\\ny"},
                      CatchCase{"1 \"quoted text\"", true, 1, "quoted text"},
                      CatchCase{"-4 {\r\nsvf file programmed failed\n}", true, -4, "\r\nsvf file programmed failed\n"},
                      CatchCase{"- 4", false, 0, ""},
                      // Not what the wrapper sends back.
                      CatchCase{"", false, 0, ""}, CatchCase{"6139d06d", false, 0, ""},
                      CatchCase{"0 {open", false, 0, ""}, CatchCase{"0 a b", false, 0, ""},
                      CatchCase{"x 0", false, 0, ""}));

TEST(OpenOcdField, IsWrittenAndReadAsOpenOcdPrintsIt) {
    std::vector<uint8_t> cells(CELLS, 0);
    cells[0] = 1;         // the first bit shifted: least significant
    // Cell 371 is 4 * 92 + 3, so it sits in digit 92 counted from the right with weight 8. In a
    // string of 94 digits that is the second character, hence "08" at the front.
    cells[CELLS - 1] = 1; // the last: bit 3 of the top digit pair's low digit
    EXPECT_EQ(openocd_field_digits(CELLS), 94) << "47 whole bytes";
    EXPECT_EQ(openocd_field_digits(32), 8);
    EXPECT_EQ(openocd_field_digits(1), 2);
    std::string hex = field_to_hex(cells.data(), CELLS, 94);
    EXPECT_EQ(hex.size(), 94u);
    EXPECT_EQ(hex.substr(0, 2), "08");
    EXPECT_EQ(hex.back(), '1');
    EXPECT_EQ(hex.substr(2, 90), std::string(90, '0'));
    // Filled with 7, which no decoded bit can be, so a cell that hex_to_field left unwritten would
    // show in the comparison.
    std::vector<uint8_t> back(CELLS, 7);
    ASSERT_TRUE(hex_to_field(hex, CELLS, 94, back.data()));
    EXPECT_EQ(back, cells);
    EXPECT_EQ(field_to_hex(bits_of(L64108_IDCODE, 32).data(), 32, 8), "6139d06d");
}

TEST(OpenOcdField, RefusesAnythingButExactlyTheField) {
    std::vector<uint8_t> bits(CELLS, 9);
    const std::vector<uint8_t> untouched = bits;
    // The valid pattern: a 0 for the four padding bits, then 93 digits of f for the 372 cells.
    // Each bad string departs from it in one respect, such as length, padding, a prefix, a space
    // or a digit that is not hexadecimal.
    std::string good(94, 'f');
    good[0] = '0';
    for (const std::string &bad : {good.substr(1), good + "0", std::string(94, 'f') /* bits past 372 set */,
                                   "0x" + good.substr(2), good.substr(0, 50) + " " + good.substr(51),
                                   good.substr(0, 93) + "g", std::string()})
        EXPECT_FALSE(hex_to_field(bad, CELLS, 94, bits.data())) << bad;
    EXPECT_EQ(bits, untouched) << "a refused field stores nothing";
    // The 32-bit field uses the start of the longer buffer; its size is given by the arguments,
    // not by the vector.
    EXPECT_TRUE(hex_to_field("6139D06D", 32, 8, bits.data())) << "upper case too";
}

// receiver-sim and OpenOCD on free loopback ports, the cable opened on them.
class OpenOcdCable : public ::testing::Test {
  protected:
    // The order matters: OpenOCD is started with the simulator's port, so the simulator must be
    // listening first. When the test is skipped both pointers stay null, and the body does not
    // run.
    void SetUp() override {
        if (!have_openocd()) GTEST_SKIP() << "openocd is not installed";
        ASSERT_TRUE(dir.ok());
        catch_program_end();
        server = std::make_unique<ReceiverSimProcess>(dir.file("flash.bin"));
        ASSERT_NE(server->port(), 0u) << server->start_error();
        openocd = std::make_unique<OpenOcdProcess>(server->port());
        ASSERT_NE(openocd->tcl_port(), 0u) << openocd->log();
    }
    // Runs before the members are destroyed, so the cable's end hooks still find OpenOCD and the
    // simulator there. GoogleTest calls it after a skip too, so it must not use the two pointers.
    void TearDown() override { run_program_end_hooks(); }
    std::string address() const { return ":127.0.0.1:" + std::to_string(openocd->tcl_port()); }

    // Members are destroyed in reverse order: OpenOCD first, then the simulator it drives, then
    // the directory with the flash file.
    TempDir dir;
    std::unique_ptr<ReceiverSimProcess> server;
    std::unique_ptr<OpenOcdProcess> openocd;
};

TEST_F(OpenOcdCable, ReadsTheIdentificationAfterEveryKindOfReset) {
    std::string error;
    ASSERT_EQ(open_openocd_cable(address(), &error), 0) << error;
    // OpenOCD 0.12 aborts on a drscan right after a reset: the cable puts the
    // irscan of what Test-Logic-Reset selects in between.
    std::vector<uint8_t> id1(32), id2(32), id3(32), bypass(8);
    const std::vector<uint8_t> ones = bits_of(0xFF, 8), zeros(32, 0);
    openocd_tap_reset();
    openocd_dr_scan(zeros.data(), 32, id1.data());
    // Selects BYPASS, a register of one bit. Its captured 0 comes out first, followed by seven of
    // the ones shifted in, which makes 0xFE.
    openocd_ir_scan(0x7);
    openocd_dr_scan(ones.data(), 8, bypass.data());
    openocd_trst(1);
    openocd_trst(0);
    openocd_dr_scan(zeros.data(), 32, id2.data());
    // Leaves IDCODE deselected, so the next identification can be right only if the reset selected
    // it again.
    openocd_ir_scan(0x0);
    openocd_tap_reset();
    openocd_idle(10);
    openocd_dr_scan(zeros.data(), 32, id3.data());
    // Scans may wait in the cable until this call, so the capture vectors must live past it and
    // are not read before.
    openocd_flush();
    EXPECT_EQ(value_of(id1), L64108_IDCODE);
    EXPECT_EQ(value_of(bypass), 0xFEu) << "BYPASS: one bit that captures 0";
    EXPECT_EQ(value_of(id2), L64108_IDCODE);
    EXPECT_EQ(value_of(id3), L64108_IDCODE);
    EXPECT_EQ(openocd->log().find("Assertion"), std::string::npos) << openocd->log();
}

// Under EXTEST each scan captures what the scan before drove on the data
// bus (data-out cell 179 + 2i, data-in 180 + 2i, release cells 29 and 53
// low): more scans than one request holds, each one checked.
// A configuration with a TRST line: the cable pulses it through OpenOCD's
// adapter assert/deassert trst, and the identification follows.
TEST(OpenOcdTrst, AConfigWithATrstLineResetsThroughIt) {
    if (!have_openocd()) GTEST_SKIP() << "openocd is not installed";
    catch_program_end();
    TempDir dir;
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    std::string cfg = dir.file("trst.cfg");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // OpenOCD reads it. $RECEIVER_SIM_PORT goes into the file as written and is substituted by
    // OpenOCD's Tcl.
    std::ofstream(cfg) << "adapter driver remote_bitbang\nremote_bitbang host 127.0.0.1\n"
                          "remote_bitbang port $RECEIVER_SIM_PORT\nreset_config trst_only\n"
                          "source " << openocd_config("l64108.cfg") << "\n";
    OpenOcdProcess openocd(server.port(), {cfg});
    ASSERT_NE(openocd.tcl_port(), 0u) << openocd.log();
    std::string error;
    ASSERT_EQ(open_openocd_cable(":127.0.0.1:" + std::to_string(openocd.tcl_port()), &error), 0) << error;
    std::vector<uint8_t> id(32), held(32), zeros(32, 0);
    // Loads an instruction other than IDCODE, so that reading the identification later proves that
    // the TRST pulse reset the TAP.
    openocd_ir_scan(0x0);
    openocd_trst(1);
    // OpenOCD would abort on a scan while it asserts TRST: the held TAP
    // shifts nothing and TDO idles high.
    openocd_dr_scan(zeros.data(), 32, held.data());
    // Idle clocks while TRST is held must pass without harm as well.
    openocd_idle(5);
    openocd_trst(0);
    openocd_dr_scan(zeros.data(), 32, id.data());
    openocd_flush();
    EXPECT_EQ(value_of(held), 0xFFFFFFFFu);
    EXPECT_EQ(value_of(id), L64108_IDCODE);
    // There is no fixture here, so the hooks are run by hand, before the local OpenOCD and
    // simulator objects are destroyed.
    run_program_end_hooks();
    EXPECT_EQ(openocd.log().find("Assertion"), std::string::npos) << openocd.log();
}

// A data scan captures the pins before it updates them, so scan i returns the word that scan i - 1
// drove. Checking this over 1201 scans shows that no capture is lost, repeated or moved where one
// request ends and the next begins.
TEST_F(OpenOcdCable, SendsManyScansPerRequestAndHandsBackEveryCapture) {
    std::string error;
    ASSERT_EQ(open_openocd_cable(address(), &error), 0) << error;
    constexpr int SCANS = 1200;
    // Filled with 2, so a capture that was not written adds up to 0x1FFFE, which no 16-bit word
    // can equal.
    std::vector<std::vector<uint8_t>> captured(SCANS + 1, std::vector<uint8_t>(CELLS, 2));
    auto driving = [](uint16_t word) {
        std::vector<uint8_t> cells(CELLS, 0);
        // With the flash's read, write and select lines inactive it neither drives the bus nor
        // takes a write, so the data pins show what the cells drive. Cells 29 and 53 stay 0, which
        // keeps the data outputs on.
        cells[97] = cells[215] = cells[246] = 1; // OE#, WE#, CE# high
        for (int bit = 0; bit < 16; ++bit) cells[179 + 2 * bit] = (word >> bit) & 1;
        return cells;
    };
    openocd_ir_scan(0x0);
    for (int i = 0; i <= SCANS; ++i) {
        // The words run 1, 38, 75 and so on up to 44401, all different and within 16 bits, so a
        // capture that is off by one scan cannot match by chance. The cells vector ends with each
        // pass, while its capture buffer lasts until after the flush.
        std::vector<uint8_t> cells = driving(static_cast<uint16_t>(i * 37 + 1));
        openocd_dr_scan(cells.data(), CELLS, captured[static_cast<size_t>(i)].data());
    }
    openocd_flush();
    // Starts at 1 because capture 0 shows the bus before the first word was driven.
    for (int i = 1; i <= SCANS; ++i) {
        int word = 0;
        for (int bit = 0; bit < 16; ++bit) word |= captured[static_cast<size_t>(i)][180 + 2 * bit] << bit;
        ASSERT_EQ(word, static_cast<uint16_t>((i - 1) * 37 + 1)) << "scan " << i;
    }
}

// A target configuration that OpenOCD itself accepts but the cable must refuse, with a part of the
// message expected.
struct RefusalCase {
    const char *name;
    const char *config; // the adapter part is receiver-sim's; then this
    const char *message;
};

class OpenOcdRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Opens the cable directly to get the error text, then requires the program to print exactly that
// text and one newline. A refusal returns EXIT_STATUS_FAILURE with the reason in error.
TEST_P(OpenOcdRefusal, SaysWhyInOneLineWithStatusOne) {
    if (!have_openocd()) GTEST_SKIP() << "openocd is not installed";
    TempDir dir;
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    std::string cfg = dir.file("target.cfg");
    std::ofstream(cfg) << "adapter driver remote_bitbang\n"
                          "remote_bitbang host 127.0.0.1\n"
                          "remote_bitbang port $RECEIVER_SIM_PORT\n"
                          "transport select jtag\n"
                          "reset_config none\n"
                       << GetParam().config;
    OpenOcdProcess openocd(server.port(), {cfg});
    ASSERT_NE(openocd.tcl_port(), 0u) << openocd.log();
    std::string error;
    EXPECT_EQ(open_openocd_cable(":127.0.0.1:" + std::to_string(openocd.tcl_port()), &error), EXIT_STATUS_FAILURE);
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // The program says just that, for a job and at the menu, before any banner.
    for (const char *command : std::vector<const char *>{"info", nullptr}) {
        std::vector<std::string> args{"--cable", openocd.cable()};
        if (command) args.push_back(command);
        RunResult r = run_flashbox(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, error + "\n");
        EXPECT_EQ(r.out, "");
    }
}

// OtherTap has the L64108's identification under another name, so the name is what decides.
// IrLengthFour has the right name and fails on the instruction length. The last argument names
// each case; GoogleTest accepts letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Configs, OpenOcdRefusal,
    ::testing::Values(RefusalCase{"NoTap", "", "no tiene el tap l64108.tap; carga openocd/l64108.cfg"},
                      RefusalCase{"OtherTap", "jtag newtap other tap -irlen 3 -expected-id 0x6139d06d\n",
                                  "no tiene el tap l64108.tap"},
                      RefusalCase{"IrLengthFour", "jtag newtap l64108 tap -irlen 4 -ircapture 0x1 -irmask 0x3\n",
                                  "tiene 4 bits de instruccion; el L64108 tiene 3"}),
    [](const auto &info) { return std::string(info.param.name); });

// Covers a missing leading colon, an empty host, and a port that is empty, 0, above 65535 or
// followed by a letter. These give the usage status, unlike a refusal by a reachable OpenOCD, and
// need no server.
TEST(OpenOcdAddress, AWrongAddressIsAUsageError) {
    for (const char *bad : {"x", ":", "::6666", ":127.0.0.1:", ":127.0.0.1:0", ":127.0.0.1:65536", ":h:66a"}) {
        std::string error;
        EXPECT_EQ(open_openocd_cable(bad, &error), EXIT_STATUS_USAGE) << bad;
        EXPECT_NE(error.find("se espera --cable openocd[:EQUIPO[:PUERTO]]"), std::string::npos) << error;
    }
}

} // namespace

namespace {

// A stand-in for OpenOCD's Tcl server on a loopback port: it answers the
// cable's opening questions as OpenOCD 0.12 does, then gives the scan
// request a reply of the test's choosing.
class FakeTclServer {
  public:
    explicit FakeTclServer(std::vector<std::string> scan_replies) : replies_(std::move(scan_replies)) {
        listener_.serve_one([this](int fd) { serve(fd); });
    }
    std::string address() const { return listener_.address(); }
    // Requests in order of arrival, without the clock and SVF questions: the opening ones first,
    // then the scans.
    std::vector<std::string> requests;

  private:
    // Replies go out by position, not by content: the opening replies, then the test's own. It
    // returns after the last one or when no further request can be read.
    void serve(int fd) {
        std::vector<std::string> all = TCL_OPENING_REPLIES;
        all.insert(all.end(), replies_.begin(), replies_.end());
        std::string pending, request;
        // The loop header has no increment, since a clock or SVF question is answered without
        // using up a scripted reply.
        for (size_t next = 0; next < all.size();) {
            if (!next_tcl_request(fd, &pending, &request)) return;
            // The clock question of a cable that plays SVF: an adapter that
            // cannot tell (as remote_bitbang answers it).
            if (request.find("{adapter speed}") != std::string::npos ||
                request.find("{info commands svf}") != std::string::npos) {
                // An error code for both questions leaves the cable without SVF, so its scans
                // arrive as flashbox_scans requests.
                send_tcl_reply(fd, "-4 {}");
                continue;
            }
            // Stored before the reply is sent, so a request is already in the list when the client
            // has its answer.
            requests.push_back(request);
            send_tcl_reply(fd, all[next++]);
        }
    }
    std::vector<std::string> replies_;
    // Declared last, so it is built after the lists that serve uses and destroyed before them.
    TclListener listener_;
};

struct ReplyCase {
    const char *name;
    const char *reply; // to a request of two 32-bit captures
    const char *failure; // empty: accepted
};

void PrintTo(const ReplyCase &c, std::ostream *os) { *os << c.name; }

class OpenOcdReply : public ::testing::TestWithParam<ReplyCase> {};

// Queues a reset and two captures, which go out together at the flush. A refused reply must end
// the program there with one line on stderr; status_of gives -1 when the call returns normally.
TEST_P(OpenOcdReply, IsCheckedBeforeAnyBitIsUsed) {
    catch_program_end();
    FakeTclServer server({GetParam().reply});
    std::string error;
    ASSERT_EQ(open_openocd_cable(server.address(), &error), 0) << error;
    std::vector<uint8_t> a(32, 7), b(32, 7), zeros(32, 0);
    openocd_tap_reset();
    openocd_dr_scan(zeros.data(), 32, a.data());
    openocd_dr_scan(zeros.data(), 32, b.data());
    ::testing::internal::CaptureStderr();
    int status = status_of([] { openocd_flush(); });
    std::string err = ::testing::internal::GetCapturedStderr();
    run_program_end_hooks();
    if (*GetParam().failure == '\0') {
        EXPECT_EQ(status, -1) << err;
        // The first field belongs to the first scan and the second to the next, each printed with
        // its most significant digit first.
        EXPECT_EQ(value_of(a), L64108_IDCODE);
        EXPECT_EQ(value_of(b), 0x12345678u);
    } else {
        EXPECT_EQ(status, EXIT_STATUS_FAILURE);
        EXPECT_NE(err.find(GetParam().failure), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // The request: one procedure call, the irscan that a reset needs first.
    ASSERT_EQ(server.requests.size(), 5u);
    // The i item loads instruction 5, IDCODE, in 3 bits between the reset and the first data scan,
    // and each c item is a 32-bit scan with capture.
    EXPECT_EQ(server.requests[4], "list [catch {flashbox_scans l64108.tap {t 0 0 i 3 0x5 c 32 0x00000000 "
                                  "c 32 0x00000000 }} m] $m");
}

// Two captures need two fields of 8 digits each, separated by spaces or newlines. 6139d06 has 7
// digits and is refused, not padded. A line break inside OpenOCD's error becomes a space, which
// keeps the report on one line.
INSTANTIATE_TEST_SUITE_P(
    Replies, OpenOcdReply,
    ::testing::Values(ReplyCase{"SpacesAsIn012", "0 {6139d06d 12345678}", ""},
                      ReplyCase{"NewlinesAsLater", "0 {6139d06d\n12345678\n}", ""},
                      ReplyCase{"OneFieldShort", "0 6139d06d", "devuelve 1 campos en vez de 2"},
                      ReplyCase{"ADigitShort", "0 {6139d06 12345678}", "devuelve un campo de 32 bits que no es valido"},
                      ReplyCase{"NotHex", "0 {6139d06d 1234567x}", "no es valido"},
                      ReplyCase{"AnError", "1 {Tap 'l64108.tap' could not be found}",
                                "la exploracion ha fallado: Tap 'l64108.tap' could not be found"},
                      ReplyCase{"AnErrorOfTwoLines", "1 {first\nsecond}", "la exploracion ha fallado: first second"},
                      ReplyCase{"NoCatchWrapper", "6139d06d 12345678", "sin el resultado esperado"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
