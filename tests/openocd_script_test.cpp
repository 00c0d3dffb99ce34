// The commands for scripts through real OpenOCD (remote_bitbang adapter on
// receiver-sim) against the same commands on sim: with the same flash: the
// same results on standard output, the same statuses, the same files; and
// the ways an OpenOCD can fail a job, each one line and status 1.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/background_flashbox.h"
#include "tests/openocd_process.h"
#include "tests/pty_support.h"
#include "tests/receiver_sim_process.h"
#include "tests/terminal_session.h"
#include "tests/vcd_reader.h"

namespace {

using namespace terminal_session;

constexpr uint32_t IMAGE_WORDS = 300;

std::vector<uint16_t> program_words() {
    std::vector<uint16_t> w = image_words(IMAGE_WORDS);
    w[17] = 0xFFFF; // a blank word: not written, still checked
    return w;
}

// A bottom-boot part: the image goes into its second block, of 8 KiB, and
// covers only part of it; the rest is read first and programmed back, which
// through OpenOCD costs little in a block that small.
constexpr const char *PART = ",part=am29lv800bb";
constexpr uint32_t IMAGE_CPU = 0xBFC04000;

class OpenOcdScripts : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_openocd()) GTEST_SKIP() << "openocd is not installed";
        ASSERT_TRUE(dir.ok());
        write_bytes(dir.file("sim.bin"), flash_bytes(former_word));
        write_bytes(dir.file("served.bin"), flash_bytes(former_word));
        write_bytes(dir.file("image.bin"), image_bytes(IMAGE_CPU, 2 * IMAGE_WORDS, program_words()));
        start_servers("");
        // The chunk files go where the tests can see that none is left.
        std::filesystem::create_directory(scratch());
        const char *former = std::getenv("TMPDIR");
        former_tmpdir = former ? former : "";
        had_tmpdir = former != nullptr;
        setenv("TMPDIR", scratch().c_str(), 1);
    }
    void TearDown() override {
        if (had_tmpdir) setenv("TMPDIR", former_tmpdir.c_str(), 1);
        else unsetenv("TMPDIR");
    }

    // receiver-sim with these sim options, and OpenOCD on it (with these
    // configuration files after receiver-sim.cfg).
    void start_servers(const std::string &options, const std::vector<std::string> &more_configs = {}) {
        openocd.reset();
        server.reset();
        server = std::make_unique<ReceiverSimProcess>(dir.file("served.bin") + PART + options);
        ASSERT_NE(server->port(), 0u) << server->start_error();
        std::vector<std::string> configs;
        if (!more_configs.empty()) configs.push_back(openocd_config("receiver-sim.cfg"));
        configs.insert(configs.end(), more_configs.begin(), more_configs.end());
        openocd = std::make_unique<OpenOcdProcess>(server->port(), configs);
        ASSERT_NE(openocd->tcl_port(), 0u) << openocd->log();
    }

    std::string scratch() { return dir.file("tmp"); }
    std::vector<std::string> left_in_scratch() {
        std::vector<std::string> names;
        for (auto &e : std::filesystem::directory_iterator(scratch())) names.push_back(e.path().string());
        return names;
    }

    // The same command on both cables; their results must agree. An
    // output file has the same name in both runs (the output names it).
    void both(std::vector<std::string> args, int status, const char *output_file = nullptr,
              const std::string &sim_options = "") {
        std::string out = output_file ? dir.file(output_file) : "";
        if (output_file) args.push_back(out);
        std::vector<std::string> on_sim{"--quiet", "--cable", "sim:" + dir.file("sim.bin") + PART + sim_options};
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
        // A file of kept words has a name of its own in each run.
        const std::regex kept("flashbox-bloque-([0-9]+)-[A-Za-z0-9]{6}\\.img");
        EXPECT_EQ(std::regex_replace(ocd.err, kept, "flashbox-bloque-$1.img"),
                  std::regex_replace(sim.err, kept, "flashbox-bloque-$1.img"))
            << args[0];
        EXPECT_EQ(left_in_scratch(), std::vector<std::string>{}) << args[0] << ": no chunk file left";
        if (output_file) {
            EXPECT_FALSE(sim_file.empty());
            EXPECT_EQ(file_bytes(out), sim_file) << args[0];
        }
    }

    TempDir dir;
    std::unique_ptr<ReceiverSimProcess> server;
    std::unique_ptr<OpenOcdProcess> openocd;
    std::string former_tmpdir;
    bool had_tmpdir = false;
};

// flashbox started in the background, its standard output and error in
// files; signalled and waited for by the test.
struct Background : BackgroundFlashbox {
    Background(const std::vector<std::string> &args, const std::string &folder)
        : BackgroundFlashbox(args, folder + "/bg.err", folder + "/bg.out") {}
    // The exit status (128 + N for a signal that killed it), -1 after 120 s.
    int wait() { return BackgroundFlashbox::wait(120000); }
};

TEST_F(OpenOcdScripts, InfoProgramVerifyAndReadGiveWhatTheSimulatedCableGives) {
    both({"info"}, 0);
    both({"program", dir.file("image.bin")}, 0);
    both({"verify", dir.file("image.bin")}, 0);
    both({"read", "--address", "BFC04000", "--length", "0x400"}, 0, "copy.bin");
    both({"read", "--raw", "--address", "BFC04000", "--length", "0x400"}, 0, "raw.bin");
    // An image the flash does not hold: the same differences, status 3.
    std::vector<uint16_t> other = program_words();
    other[200] ^= 0x0101;
    write_bytes(dir.file("other.bin"), image_bytes(IMAGE_CPU, 2 * IMAGE_WORDS, other));
    both({"verify", dir.file("other.bin")}, 3);
    EXPECT_EQ(server->stop(SIGTERM), 128 + SIGTERM);
    EXPECT_EQ(file_bytes(dir.file("served.bin")), file_bytes(dir.file("sim.bin"))) << "the flash holds the same";
    EXPECT_EQ(openocd->log().find("Assertion"), std::string::npos) << openocd->log();
    EXPECT_NE(openocd->log().find("svf processing file"), std::string::npos) << "programming went as SVF chunks";
}

// The chunk files' folder is named to OpenOCD as one Tcl word: a TMPDIR
// with a blank and a brace that does not pair up (as a Windows user's
// folder may hold) programs and verifies as any other.
TEST_F(OpenOcdScripts, ChunkFilesInAFolderWithABlankAndABraceReachOpenOcd) {
    const std::string folder = dir.file("chunks {dir");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    setenv("TMPDIR", folder.c_str(), 1);
    RunResult r = run_flashbox({"--quiet", "--cable", openocd->cable(), "program", dir.file("image.bin")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_flashbox({"--quiet", "--cable", openocd->cable(), "verify", dir.file("image.bin")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "no chunk file left";
    EXPECT_NE(openocd->log().find("svf processing file"), std::string::npos) << "programming went as SVF chunks";
    EXPECT_NE(openocd->log().find(folder), std::string::npos) << "the chunks came from that folder";
}

struct WordCase {
    const char *name;
    const char *options; // of both receivers
    int status;
};

void PrintTo(const WordCase &c, std::ostream *os) { *os << c.name; }

class OpenOcdWords : public OpenOcdScripts, public ::testing::WithParamInterface<WordCase> {};

// A word that fails the chunk's check is read again by drscan and gets its
// one retry, as on sim:; a weak word is reported with the same lines.
TEST_P(OpenOcdWords, AreMendedOrReportedAsOnTheSimulatedCable) {
    start_servers(GetParam().options);
    both({"program", dir.file("image.bin")}, GetParam().status, nullptr, GetParam().options);
    both({"verify", dir.file("image.bin")}, GetParam().status, nullptr, GetParam().options);
    EXPECT_EQ(server->stop(SIGTERM), 128 + SIGTERM);
    EXPECT_EQ(file_bytes(dir.file("served.bin")), file_bytes(dir.file("sim.bin")));
    EXPECT_NE(openocd->log().find("tdo check error"), std::string::npos) << "the chunk's check found the word";
}

INSTANTIATE_TEST_SUITE_P(Words, OpenOcdWords,
                         ::testing::Values(WordCase{"SlowWordProgramsOnItsRetry", ",slow=2005", 0},
                                           WordCase{"WeakWordIsNamed", ",weak=2005", 3}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ChunkFolderCase {
    const char *name;
    // Where TMPDIR leads: "missing" (a folder that does not exist) or
    // "hidden" (one that does not exist for OpenOCD).
    const char *folder;
    const char *failure; // the whole line, a regular expression
};

void PrintTo(const ChunkFolderCase &c, std::ostream *os) { *os << c.name; }

// text as a regular expression that matches it alone.
std::string literal(const std::string &text) {
    std::string out;
    for (char ch : text) {
        if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) out += '\\';
        out += ch;
    }
    return out;
}

class OpenOcdChunkFolder : public OpenOcdScripts, public ::testing::WithParamInterface<ChunkFolderCase> {};

// An OpenOCD that cannot reach the chunk files is found before the first
// erase: the flash stays as it was, one line says what to do, status 1.
//
// "hidden" is what a system service meets under systemd's PrivateTmp (or
// another user where our folder is private): the client's folder is not
// there for OpenOCD. Mode bits would not stop a test run as root, so the
// real OpenOCD is given a /tmp of its own in Tcl: its svf command looks for
// the chunk files in a folder that does not exist, and answers as it does
// for any file it cannot open.
TEST_P(OpenOcdChunkFolder, ThatOpenOcdCannotReachLeavesTheFlashAsItWas) {
    const ChunkFolderCase &c = GetParam();
    std::string folder = scratch();
    if (std::string(c.folder) == "missing") {
        folder = dir.file("missing");
        setenv("TMPDIR", folder.c_str(), 1);
    } else {
        chmod(scratch().c_str(), 0700);
        const std::string config = dir.file("private-tmp.cfg");
        std::ofstream(config) << "rename svf flashbox_test_svf\n"
                                 "proc svf {args} {\n"
                                 "    set seen {}\n"
                                 "    foreach a $args { lappend seen [string map {" << scratch()
                              << " /nonexistent-private-tmp} $a] }\n"
                                 "    return [flashbox_test_svf {*}$seen]\n"
                                 "}\n";
        start_servers("", {config});
    }
    RunResult r = run_flashbox({"--quiet", "--cable", openocd->cable(), "program", dir.file("image.bin")});
    EXPECT_EQ(r.status, 1) << r.err;
    std::string failure = c.failure;
    for (auto [name, value] : {std::pair<std::string, std::string>{"FOLDER", literal(folder)},
                               {"PORT", std::to_string(openocd->tcl_port())}})
        if (failure.find(name) != std::string::npos) failure.replace(failure.find(name), name.size(), value);
    EXPECT_TRUE(std::regex_match(r.err, std::regex(failure))) << r.err << "\n" << failure;
    EXPECT_EQ(r.out, "");
    if (std::string(c.folder) != "missing") {
        EXPECT_EQ(left_in_scratch(), std::vector<std::string>{});
    }
    EXPECT_EQ(server->stop(SIGTERM), 128 + SIGTERM);
    EXPECT_EQ(file_bytes(dir.file("served.bin")), flash_bytes(former_word)) << "nothing erased";
    EXPECT_EQ(openocd->log().find("Assertion"), std::string::npos) << openocd->log();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, OpenOcdChunkFolder,
    ::testing::Values(ChunkFolderCase{"AFolderThatDoesNotExist", "missing",
                                      "flashbox: no se puede crear el fichero SVF temporal para OpenOCD en FOLDER: "
                                      "no existe; haz que TMPDIR nombre una carpeta que exista y que OpenOCD pueda "
                                      "leer\n"},
                      ChunkFolderCase{"AFolderOpenOcdCannotRead", "hidden",
                                      "flashbox: OpenOCD en 127\\.0\\.0\\.1:PORT no puede leer el fichero SVF "
                                      "temporal FOLDER/flashbox-[A-Za-z0-9]{6}\\.svf; haz que TMPDIR nombre una "
                                      "carpeta que OpenOCD pueda leer \\(el fichero es solo de tu usuario: "
                                      "OpenOCD debe ejecutarse con tu usuario o como root\\)\n"}),
    [](const auto &info) { return std::string(info.param.name); });

std::string tail_of(const std::string &log) { return log.substr(log.size() > 3000 ? log.size() - 3000 : 0); }

// On the bottom-boot part 0xBFC10000 starts block 4, of 64 KiB like blocks
// 5 and 6: block 4 nearly blank, so that its progress line comes soon,
// blocks 5 and 6 full, so that seconds of work follow it on any machine.
constexpr uint32_t FIRST_BLOCK = 4;
std::vector<uint16_t> blocks_words(uint32_t blocks) {
    std::vector<uint16_t> w(blocks * SECTOR_WORDS, 0xFFFF);
    for (uint32_t i = 0; i < 8; ++i) w[i] = static_cast<uint16_t>(i);
    for (uint32_t i = SECTOR_WORDS; i < blocks * SECTOR_WORDS; ++i) w[i] = static_cast<uint16_t>(i * 7 & 0x7FFF);
    return w;
}
// Flash word of a block's word i (blocks 0 to 3 take 0x8000 words).
uint32_t flash_word_of(uint32_t block, uint32_t i) { return (block - FIRST_BLOCK + 1) * SECTOR_WORDS + i; }

// The blocks named hold the image; those after the next one stay as they were.
void expect_blocks_hold(const Bytes &flash, const std::string &named, const std::vector<uint16_t> &image) {
    std::regex number("[0-9]+");
    uint32_t last = FIRST_BLOCK - 1;
    for (auto it = std::sregex_iterator(named.begin(), named.end(), number); it != std::sregex_iterator(); ++it) {
        last = std::stoul(it->str());
        ASSERT_GE(last, FIRST_BLOCK);
        ASSERT_LT(last, FIRST_BLOCK + image.size() / SECTOR_WORDS);
        for (uint32_t i = 0; i < SECTOR_WORDS; i += 97)
            ASSERT_EQ(word_at(flash, flash_word_of(last, i)), image[(last - FIRST_BLOCK) * SECTOR_WORDS + i])
                << "block " << last << " word " << i;
    }
    for (uint32_t block = last + 2; block < FIRST_BLOCK + image.size() / SECTOR_WORDS; ++block)
        for (uint32_t i = 0; i < SECTOR_WORDS; i += 97)
            ASSERT_EQ(word_at(flash, flash_word_of(block, i)), former_word(flash_word_of(block, i)))
                << "block " << block << " untouched, word " << i;
}

// Waits, with a bound that a loaded machine meets, for the job's progress
// line that starts so.
bool job_shows(const Background &job, const std::string &line_start) {
    return wait_until([&] { return ("\n" + job.err()).find("\n" + line_start) != std::string::npos; }, 120000);
}

// The lines of text that start with "flashbox: ".
size_t message_lines(const std::string &text) {
    size_t n = 0;
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        if (text.compare(at, 10, "flashbox: ") == 0) ++n;
        if (text.find('\n', at) == std::string::npos) break;
    }
    return n;
}

// The last line of text, without its line end.
std::string last_line(const std::string &text) {
    std::string body = text.substr(0, text.size() - (!text.empty() && text.back() == '\n' ? 1 : 0));
    return body.substr(body.rfind('\n') == std::string::npos ? 0 : body.rfind('\n') + 1);
}

// SIGTERM mid-program (once block 4 is done): as on every cable, the job
// stops at a word, names the blocks done, 128 + 15; the chunk file is gone.
TEST_F(OpenOcdScripts, AnEndingSignalStopsTheJobAndLeavesNoChunkFile) {
    const std::vector<uint16_t> image = blocks_words(3);
    write_bytes(dir.file("three.bin"), image_bytes(0xBFC10000, 2 * 3 * SECTOR_WORDS, image));
    Background job({"--cable", openocd->cable(), "program", "--verify", "none", dir.file("three.bin")}, dir.path());
    ASSERT_TRUE(job_shows(job, "programa: bloque  4 ")) << job.err();
    kill(job.pid, SIGTERM);
    EXPECT_EQ(job.wait(), 128 + SIGTERM) << job.err() << tail_of(openocd->log());
    std::smatch m;
    const std::string err = job.err();
    const std::string last = last_line(err);
    ASSERT_TRUE(std::regex_match(last, m, std::regex("flashbox: interrumpido por la senal 15( durante el borrado del "
                                                     "bloque [56])?; bloques terminados: (4|4, 5)"
                                                     "(; bloque [56] a medias)?; para seguir: --blocks [56](,6)?")))
        << err;
    EXPECT_EQ(message_lines(err), 1u) << err;
    EXPECT_EQ(left_in_scratch(), std::vector<std::string>{});
    EXPECT_EQ(server->stop(SIGTERM), 128 + SIGTERM);
    expect_blocks_hold(file_bytes(dir.file("served.bin")), m[2].str(), image);
}

// OpenOCD killed while it plays a chunk (once block 4 is done, in block
// 5's): one line naming the blocks done, status 1, no chunk file left.
TEST_F(OpenOcdScripts, AnOpenOcdKilledMidChunkNamesTheSectorsDone) {
    start_servers(",erase-ms=50");
    const std::vector<uint16_t> image = blocks_words(2);
    write_bytes(dir.file("two.bin"), image_bytes(0xBFC10000, 2 * 2 * SECTOR_WORDS, image));
    Background job({"--cable", openocd->cable(), "program", "--verify", "none", dir.file("two.bin")}, dir.path());
    ASSERT_TRUE(job_shows(job, "programa: bloque  4 ")) << job.err();
    std::string log = openocd->log();
    openocd->stop(SIGKILL);
    EXPECT_EQ(job.wait(), 1) << job.err() << tail_of(log);
    const std::string err = job.err();
    const std::string last = last_line(err);
    EXPECT_EQ(last.rfind("flashbox: se ha perdido la conexion con OpenOCD en 127.0.0.1:", 0), 0u) << err;
    EXPECT_EQ(last.substr(last.find("; bloques terminados:")),
              "; bloques terminados: 4; bloque 5 a medias; para seguir: --blocks 5")
        << err;
    EXPECT_EQ(message_lines(err), 1u) << err;
    EXPECT_EQ(left_in_scratch(), std::vector<std::string>{});
}

// A job whose OpenOCD goes away under it (once its first block is read)
// ends with one line, status 1. (An OpenOCD without the tap, or with
// another tap: OpenOcdRefusal, which runs the program too.)
TEST_F(OpenOcdScripts, AnOpenOcdKilledMidJobEndsItWithOneLine) {
    Background job({"--cable", openocd->cable(), "read", dir.file("whole.bin")}, dir.path());
    ASSERT_TRUE(job_shows(job, "lectura: bloque  0 ")) << job.err();
    openocd->stop(SIGKILL);
    EXPECT_EQ(job.wait(), 1) << job.err();
    const std::string err = job.err();
    EXPECT_EQ(last_line(err).rfind("flashbox: se ha perdido la conexion con OpenOCD en 127.0.0.1:", 0), 0u) << err;
    EXPECT_EQ(message_lines(err), 1u) << err;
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
