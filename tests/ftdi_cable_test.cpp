// The ftdi cable on the emulated FT2232H against the sim: cable on the same
// flash contents: the same results, files and screens; and the faults of a
// USB bench (no adapter, several, a serial that matches none, no permission,
// unplugged mid-job), each one line and status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/ft2232h_sim.h"
#include "tests/job_stop_checks.h"
#include "tests/pty_support.h"
#include "tests/terminal_session.h"

namespace {

using namespace terminal_session;

constexpr uint32_t SECTOR_1 = 0x8000;
// A sector and a little more: the job crosses into a second sector.
constexpr uint32_t IMAGE_WORDS = 0x8000 + 300;
// Erases of 20 ms keep the runs short; the cable polls them as any other.
const std::string FAST_ERASE = ",erase-ms=20";

class FtdiCable : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_ft2232h_sim()) GTEST_SKIP() << "the emulated FT2232H was not built";
        if (!have_ftdi_cable()) GTEST_SKIP() << "flashbox was built without the ftdi cable";
        ASSERT_TRUE(dir.ok());
        words = write_comparison_files(dir, IMAGE_WORDS);
    }

    // The same command on sim: and on ftdi; the same status, output and
    // messages, and the same output file.
    void both(std::vector<std::string> args, int status, const char *output = nullptr,
              const std::string &sim_options = FAST_ERASE) {
        std::string out = output ? dir.file(output) : "";
        if (output) args.push_back(out);
        std::vector<std::string> on_sim{"--quiet", "--cable", "sim:" + dir.file("sim.bin") + sim_options};
        std::vector<std::string> on_usb{"--quiet", "--cable", "ftdi"};
        on_sim.insert(on_sim.end(), args.begin(), args.end());
        on_usb.insert(on_usb.end(), args.begin(), args.end());
        RunResult sim = run_flashbox(on_sim);
        Bytes sim_file = output ? file_bytes(out) : Bytes{};
        if (output) std::remove(out.c_str());
        RunResult usb;
        {
            EmulatedFt2232h adapter(dir.file("usb.bin") + sim_options);
            usb = run_flashbox(on_usb);
            stats = adapter.stats();
        }
        EXPECT_EQ(sim.status, status) << args[0] << ": " << sim.err;
        EXPECT_EQ(usb.status, status) << args[0] << ": " << usb.err;
        EXPECT_EQ(usb.out, sim.out) << args[0];
        EXPECT_EQ(usb.err, sim.err) << args[0];
        if (output) {
            EXPECT_FALSE(sim_file.empty());
            EXPECT_EQ(file_bytes(out), sim_file) << args[0];
        }
    }

    TempDir dir;
    std::vector<uint16_t> words;
    std::map<std::string, double> stats;
};

TEST_F(FtdiCable, InfoProgramVerifyAndReadGiveWhatTheSimulatedCableGives) {
    both({"info"}, 0);
    both({"program", dir.file("image.bin")}, 0); // full verify, the default
    EXPECT_GT(stats["tck"], 0);
    both({"verify", dir.file("image.bin")}, 0);
    std::vector<uint16_t> other = words;
    other[200] ^= 0x0101;
    write_bytes(dir.file("other.bin"), image_bytes(0xBFC10000, 2 * IMAGE_WORDS, other));
    both({"verify", dir.file("other.bin")}, 3);
    // The whole flash, raw: every word the flash holds, in 1 MiB.
    both({"read", "--raw"}, 0, "whole.raw");
    EXPECT_EQ(file_bytes(dir.file("whole.raw")), file_bytes(dir.file("usb.bin")));
    EXPECT_EQ(file_bytes(dir.file("usb.bin")), file_bytes(dir.file("sim.bin"))) << "the flash holds the same";
}

TEST_F(FtdiCable, AWordThatDoesNotProgramIsNamedWithStatusThree) {
    both({"program", dir.file("image.bin")}, 3, nullptr, FAST_ERASE + ",weak=8005");
    EXPECT_EQ(word_at(file_bytes(dir.file("usb.bin")), SECTOR_1 + 5), 0xFFFF);
    EXPECT_EQ(word_at(file_bytes(dir.file("usb.bin")), SECTOR_1 + 4), words[4]);
}

// One line on standard error, status 1, nothing on standard output.
struct BenchFault {
    const char *name;
    std::vector<std::pair<std::string, std::string>> bench;
    const char *cable;
    const char *line; // a regular expression for the whole line
};
void PrintTo(const BenchFault &f, std::ostream *os) { *os << f.name; }

class FtdiBenchFault : public ::testing::TestWithParam<BenchFault> {};

TEST_P(FtdiBenchFault, IsOneLineAndStatusOne) {
    if (!have_ft2232h_sim()) GTEST_SKIP() << "the emulated FT2232H was not built";
    if (!have_ftdi_cable()) GTEST_SKIP() << "flashbox was built without the ftdi cable";
    TempDir dir;
    write_bytes(dir.file("usb.bin"), flash_bytes(former_word));
    const BenchFault &f = GetParam();
    EmulatedFt2232h adapter(dir.file("usb.bin"), f.bench);
    RunResult r = run_flashbox({"--quiet", "--cable", f.cable, "read", "--raw", dir.file("copy.raw")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(std::regex_match(r.err, std::regex(std::string(f.line) + "\n"))) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(file_exists(dir.file("copy.raw"))) << "a failed read leaves no file";
    EXPECT_EQ(file_bytes(dir.file("usb.bin")), flash_bytes(former_word)) << "the flash is untouched";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FtdiBenchFault,
    ::testing::Values(
        BenchFault{"NoSuchAdapter", {{"FT2232H_SIM_USB_ID", "0403:6014"}}, "ftdi",
                   "flashbox: no hay ningun adaptador FTDI 0403:6010 conectado"},
        BenchFault{"AnotherIdentity", {}, "ftdi:15ba:002b",
                   "flashbox: no hay ningun adaptador FTDI 15ba:002b conectado"},
        BenchFault{"SeveralAdapters", {{"FT2232H_SIM_SERIALS", "FBSIM0001,FBSIM0002"}}, "ftdi",
                   "flashbox: hay 2 adaptadores FTDI 0403:6010 \\(FBSIM0001, FBSIM0002\\); elige uno con "
                   "--cable ftdi,serial=NUMERO"},
        BenchFault{"SerialMatchingNone", {}, "ftdi,serial=FBSIM0009",
                   "flashbox: ningun adaptador FTDI 0403:6010 tiene el numero de serie FBSIM0009 \\(hay: FBSIM0001\\)"},
        BenchFault{"SerialThatOnlyBeginsTwo", {{"FT2232H_SIM_SERIALS", "FBSIM0001,FBSIM0002"}}, "ftdi,serial=FBSIM000",
                   "flashbox: ningun adaptador FTDI 0403:6010 tiene el numero de serie FBSIM000 \\(hay: FBSIM0001, "
                   "FBSIM0002\\)"},
        // An identity of the layouts: the installed rule covers it.
        BenchFault{"PermissionDenied", {{"FT2232H_SIM_DENY", "1"}}, "ftdi",
                   "flashbox: permiso denegado al abrir el adaptador FTDI 0403:6010; la regla de udev "
                   "70-flashbox.rules da el adaptador al usuario de la sesion: el paquete .deb la pone en "
                   "/usr/lib/udev/rules.d/, cmake --install en " FLASHBOX_UDEV_RULES_DIR
                   "/ \\(copiala de ahi a /etc/udev/rules.d/\\); luego sudo udevadm control --reload && sudo "
                   "udevadm trigger y vuelve a conectar el adaptador \\(vease el README\\)"},
        BenchFault{"PermissionDeniedOnAnotherIdentity", {{"FT2232H_SIM_DENY", "1"}, {"FT2232H_SIM_USB_ID", "1234:5678"}},
                   "ftdi:1234:5678",
                   "flashbox: permiso denegado al abrir el adaptador FTDI 1234:5678; da permiso con una regla de "
                   "udev en /etc/udev/rules.d/: SUBSYSTEM==\"usb\", ATTR\\{idVendor\\}==\"1234\", "
                   "ATTR\\{idProduct\\}==\"5678\", MODE=\"0660\", GROUP=\"plugdev\", TAG\\+=\"uaccess\" "
                   "\\(vease el README\\)"},
        BenchFault{"UnpluggedMidJob", {{"FT2232H_SIM_UNPLUG_AFTER", "300000"}}, "ftdi",
                   "flashbox: se ha perdido el adaptador FTDI 0403:6010 \\(FBSIM0001\\): desconectado"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FtdiCable, ASerialChoosesOneOfSeveralAdapters) {
    EmulatedFt2232h adapter(dir.file("usb.bin"), {{"FT2232H_SIM_SERIALS", "FBSIM0001,FBSIM0002"}});
    RunResult first = run_flashbox({"--cable", "ftdi,serial=FBSIM0001", "info"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("idcode: 6139D06D ok"), std::string::npos) << first.out;
    // The second adapter has no receiver on its pins: TDO reads high.
    RunResult second = run_flashbox({"--cable", "ftdi,serial=FBSIM0002", "info"});
    EXPECT_NE(second.out.find("idcode: FFFFFFFF error"), std::string::npos) << second.out;
}

// The emulated adapter's flash runs on emulated time: its progress lines
// say so, as sim:'s do.
TEST_F(FtdiCable, ProgressTimesOnTheEmulatedAdapterAreLabelledSimulated) {
    EmulatedFt2232h adapter(dir.file("usb.bin") + FAST_ERASE);
    RunResult r = run_flashbox({"--cable", "ftdi", "verify", dir.file("image.bin")});
    EXPECT_EQ(r.status, 3) << r.err; // the image is not in the flash
    size_t lines = 0;
    for (size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = r.err.substr(at, end - at);
        if (line.rfind("verificacion: bloque ", 0) != 0) continue;
        ++lines;
        EXPECT_NE(line.find("(simulado)"), std::string::npos) << line;
    }
    EXPECT_EQ(lines, 2u) << r.err;
}

TEST_F(FtdiCable, AnAdapterUnpluggedWhileProgrammingEndsTheJobWithOneLine) {
    EmulatedFt2232h adapter(dir.file("usb.bin") + FAST_ERASE, {{"FT2232H_SIM_UNPLUG_AFTER", "2000000"}});
    RunResult r = run_flashbox({"--quiet", "--cable", "ftdi", "program", dir.file("image.bin")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "flashbox: se ha perdido el adaptador FTDI 0403:6010 (FBSIM0001): desconectado; bloques "
                     "terminados: ninguno; bloque 1 a medias; para seguir: --blocks 1,2\n");
    // The sector under way was erased and is partly programmed; the flash
    // file holds what the adapter did up to then.
    Bytes flash = file_bytes(dir.file("usb.bin"));
    ASSERT_EQ(flash.size(), 2u * FLASH_WORDS);
    EXPECT_EQ(word_at(flash, SECTOR_1), words[0]);
    EXPECT_EQ(word_at(flash, 0), former_word(0)) << "sector 0 untouched";
}

// The adapter unplugged at a share of the whole job's USB traffic: in the
// first sector, or once it is done and the second is under way. One line
// names what went, the sectors done, the one half done and how to go on;
// the --log line still comes, with status 1 and the sectors done.
struct Unplug {
    const char *name;
    double share; // of the whole job's bytes towards the adapter
    const char *account;
    const char *blocks_done;
    bool kept_words; // the half sector's words are saved beside the image: the line names their file
};
void PrintTo(const Unplug &u, std::ostream *os) { *os << u.name; }

class FtdiUnplugged : public FtdiCable, public ::testing::WithParamInterface<Unplug> {};

TEST_P(FtdiUnplugged, EndsTheJobWithOneLineAndItsLogLine) {
    // Sector 1 whole and half of sector 2: the first sector takes about two
    // thirds of the traffic.
    const uint32_t long_words = 0x8000 + 0x4000;
    write_bytes(dir.file("long.bin"), image_bytes(0xBFC10000, 2 * long_words, image_words(long_words)));
    const Bytes former = file_bytes(dir.file("usb.bin"));
    double whole = 0;
    {
        EmulatedFt2232h adapter(dir.file("usb.bin") + FAST_ERASE);
        ASSERT_EQ(run_flashbox({"--quiet", "--cable", "ftdi", "program", dir.file("long.bin")}).status, 0);
        whole = adapter.stats()["usb_out_bytes"];
    }
    ASSERT_GT(whole, 0);
    write_bytes(dir.file("usb.bin"), former);
    const std::string log = dir.file("jobs.log");
    const auto after = static_cast<unsigned long long>(whole * GetParam().share);
    EmulatedFt2232h adapter(dir.file("usb.bin") + FAST_ERASE, {{"FT2232H_SIM_UNPLUG_AFTER", std::to_string(after)}});
    RunResult r = run_flashbox({"--quiet", "--cable", "ftdi", "--log", log, "program", dir.file("long.bin")});
    EXPECT_EQ(r.status, 1) << r.err;
    std::string kept;
    for (auto &e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("flashbox-bloque-2-", 0) == 0)
            kept = "; palabras del bloque 2 guardadas en " + e.path().string();
    EXPECT_EQ(kept.empty(), !GetParam().kept_words) << r.err;
    EXPECT_EQ(r.err, std::string("flashbox: se ha perdido el adaptador FTDI 0403:6010 (FBSIM0001): desconectado") +
                         GetParam().account + kept + "\n");
    job_stop_checks::expect_log_line(log, GetParam().blocks_done, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Shares, FtdiUnplugged,
    ::testing::Values(Unplug{"InTheFirstSector", 0.3,
                             "; bloques terminados: ninguno; bloque 1 a medias; para seguir: --blocks 1,2",
                             "ninguno", false},
                      Unplug{"InTheSecondSector", 0.85,
                             "; bloques terminados: 1; bloque 2 a medias; para seguir: --blocks 2", "1", true}),
    [](const auto &info) { return std::string(info.param.name); });

// Flash time on the emulated bench runs with TCK at the clock set: at 1 kHz a
// status poll of 377 TCK lasts 377 ms of it, so an erase of 2 s is over
// within a few polls, however little wall time the emulation takes.
TEST(FtdiBenchTime, MovesWithTckAtTheClockSet) {
    if (!have_ft2232h_sim()) GTEST_SKIP() << "the emulated FT2232H was not built";
    if (!have_ftdi_cable()) GTEST_SKIP() << "flashbox was built without the ftdi cable";
    TempDir dir;
    auto erase_stats = [&](const char *erase_ms) {
        EmulatedFt2232h adapter(dir.file("usb.bin") + ",erase-ms=" + erase_ms);
        RunResult r = run_flashbox({"--quiet", "--cable", "ftdi,tck=1000", "erase", "1"});
        EXPECT_EQ(r.status, 0) << r.err;
        return adapter.stats();
    };
    std::map<std::string, double> quick = erase_stats("1"), slow = erase_stats("2000");
    EXPECT_LE(slow["turnarounds"] - quick["turnarounds"], 2000 / 377 + 3) << "polls of the 2 s erase";
}

// What the adapter clocks per read word, from the emulator's counters: the
// difference between two reads of different length leaves out the job's
// fixed part. One scan of 377 TCK (3 to Shift-DR, 372 cells, 2 back to
// Run-Test/Idle) and the 1 us settle counted at the clock set; 4 bytes back
// per word, and a round trip per chunk of the job's (512 words, each chunk
// with one scan more than its words: less than a cycle per word). Every
// 512-byte IN packet carries 2 status bytes ahead of its data, and the bus
// time is the TCK at the clock set plus 125 us per round trip.
struct ReadCost {
    const char *name;
    const char *tck; // the cable's option
    double tck_per_word;
    double clock_hz; // the clock the adapter runs at for it
};
void PrintTo(const ReadCost &c, std::ostream *os) { *os << c.name; }
class FtdiReadCost : public ::testing::TestWithParam<ReadCost> {};

TEST_P(FtdiReadCost, IsOneScanAndTheSettlePerWord) {
    if (!have_ft2232h_sim()) GTEST_SKIP() << "the emulated FT2232H was not built";
    if (!have_ftdi_cable()) GTEST_SKIP() << "flashbox was built without the ftdi cable";
    TempDir dir;
    auto read_stats = [&](const char *length) {
        EmulatedFt2232h adapter(dir.file("usb.bin"));
        RunResult r = run_flashbox({"--quiet", "--cable", std::string("ftdi,tck=") + GetParam().tck, "read", "--raw",
                                    "--length", length, dir.file("copy.raw")});
        EXPECT_EQ(r.status, 0) << r.err;
        return adapter.stats();
    };
    std::map<std::string, double> short_read = read_stats("0x4000"), long_read = read_stats("0xC000");
    const double words = (0xC000 - 0x4000) / 2;
    const double per_word = (long_read["tck"] - short_read["tck"]) / words;
    EXPECT_GE(per_word, GetParam().tck_per_word);
    EXPECT_LT(per_word, GetParam().tck_per_word + 1);
    const double data_in = long_read["usb_in_bytes"] - short_read["usb_in_bytes"];
    EXPECT_GE(data_in, 4 * words * 512 / 510) << "the data and the status bytes of each packet";
    EXPECT_LE(data_in, 4 * words * 512 / 510 + 64) << "only the data-in cells come back";
    EXPECT_LE(long_read["turnarounds"] - short_read["turnarounds"], words / 512);
    EXPECT_GE(long_read["usb_out_bytes"] - short_read["usb_out_bytes"], 372 / 8 * words) << "the TDI of every cell";
    const double bus = long_read["tck"] / GetParam().clock_hz + long_read["turnarounds"] * 125e-6;
    EXPECT_NEAR(long_read["bus_seconds"], bus, 2e-6 + 1e-6 * bus);
}

INSTANTIATE_TEST_SUITE_P(Clocks, FtdiReadCost,
                         ::testing::Values(ReadCost{"At30MHz", "30000000", 377 + 31, 30e6},
                                           ReadCost{"At1MHz", "1000000", 377 + 1, 1e6}),
                         [](const auto &info) { return std::string(info.param.name); });

struct UsageCase {
    const char *name;
    const char *cable;
    const char *message;
};
void PrintTo(const UsageCase &c, std::ostream *os) { *os << c.name; }
class FtdiCableUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(FtdiCableUsage, IsRefusedWithStatusTwo) {
    if (!have_ftdi_cable()) GTEST_SKIP() << "flashbox was built without the ftdi cable";
    RunResult r = run_flashbox({"--cable", GetParam().cable, "info"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << "the message and the usage line: " << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, FtdiCableUsage,
    ::testing::Values(UsageCase{"NoPid", "ftdi:0403", "se espera --cable ftdi[:VID:PID]"},
                      UsageCase{"NotHex", "ftdi:04g3:6010", "se espera --cable ftdi[:VID:PID]"},
                      UsageCase{"UnknownOption", "ftdi,speed=3", "se espera --cable ftdi[:VID:PID]"},
                      UsageCase{"ChannelC", "ftdi,channel=C", "se espera --cable ftdi[:VID:PID]"},
                      UsageCase{"TckTooFast", "ftdi,tck=60000000", "tck=60000000 no vale"},
                      UsageCase{"TckNotANumber", "ftdi,tck=fast", "tck=fast no vale"},
                      UsageCase{"UnknownBoard", "ftdi,layout=nada", "placa desconocida en --cable ftdi,layout=nada"},
                      UsageCase{"SecondChannelOfAnFt232h", "ftdi,layout=um232h,channel=B", "un solo canal"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST(FtdiCableTrace, IsAUsageError) {
    for (const char *cable : {"ftdi", "ftdi:0403:6010", "ftdi,layout=tigard"}) {
        TempDir dir;
        RunResult r = run_flashbox({"--trace", dir.file("t.vcd"), "--cable", cable, "info"});
        EXPECT_EQ(r.status, 2) << cable;
        EXPECT_EQ(r.err.rfind("flashbox: --trace no sirve con --cable ftdi: las lineas las mueve el adaptador\n", 0), 0u)
            << r.err;
        EXPECT_FALSE(file_exists(dir.file("t.vcd")));
    }
}

} // namespace
