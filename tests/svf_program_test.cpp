// flashbox svf program: the job file as text, and played by OpenOCD's own
// svf command into receiver-sim.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/openocd_process.h"
#include "tests/pty_support.h"
#include "tests/receiver_sim_process.h"
#include "tests/support/count_of.h"
#include "tests/support/lines_of.h"
#include "tests/terminal_session.h"
#include "tests/support/file_text.h"

namespace {

using namespace terminal_session;

constexpr uint32_t SECTOR_1 = 0x8000; // first word of sector 1
// 300 image words with a blank in the middle, then blanks past the image.
constexpr uint32_t IMAGE_WORDS = 300;
constexpr uint32_t BLANK_AT = 100;

std::vector<uint16_t> job_words() {
    std::vector<uint16_t> w = image_words(IMAGE_WORDS);
    w[BLANK_AT] = 0xFFFF;
    return w;
}

// A job's statements: all but the comment lines before them.
std::string statements(const std::string &svf) {
    size_t at = svf.find("\nENDIR");
    return at == std::string::npos ? svf : svf.substr(at);
}

// "" for equal texts, else the line of a where they part and the same line of b
// (a job is megabytes: a whole-text comparison would print them).
std::string first_difference(const std::string &a, const std::string &b) {
    if (a == b) return "";
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    size_t start = a.rfind('\n', at == 0 ? 0 : at - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return "at byte " + std::to_string(at) + ": '" + a.substr(start, a.find('\n', start) - start) + "' / '" +
           b.substr(start, b.find('\n', start) - start) + "'";
}

class SvfProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        image = dir.file("firmware.bin");
        svf = dir.file("job.svf");
        write_bytes(image, image_bytes(0xBFC10000, 2 * IMAGE_WORDS, job_words()));
    }
    RunResult make(const std::vector<std::string> &extra = {}) {
        std::vector<std::string> args{"svf", "program", image, svf};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_flashbox(args);
    }
    TempDir dir;
    std::string image, svf;
};

TEST_F(SvfProgram, WritesTheWholeJobWithItsChecksAndWaits) {
    RunResult r = make();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string text = read_file(svf);
    std::vector<std::string> lines = lines_of(text);
    ASSERT_GT(lines.size(), 20u);
    // What it programs and how to play it, before any statement.
    EXPECT_EQ(lines[0], "! flashbox svf program: imagen " + image);
    EXPECT_EQ(lines[1].rfind("! direccion BFC10000, longitud 600 bytes, sectores 1 a 1, 299 palabras a programar,", 0),
              0u)
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("! escrito el 20[0-9]{2}-[0-9]{2}-[0-9]{2} [0-9:]{8} UTC")))
        << lines[2];
    EXPECT_EQ(lines[3].rfind("! geometria: la de la flash del menu", 0), 0u) << "no cable: the menu's part, said so";
    EXPECT_NE(text.find("svf -tap l64108.tap " + svf), std::string::npos);
    // TRST and a reset, then the identification checked bit for bit.
    size_t first = text.find("\nENDIR IDLE;\nENDDR IDLE;\nTRST ON;\nTRST OFF;\nSTATE RESET;\nSIR 3 TDI (5);\n"
                             "SDR 32 TDI (00000000) TDO (6139D06D) MASK (FFFFFFFF);\nSIR 3 TDI (7);\n");
    EXPECT_NE(first, std::string::npos) << text.substr(0, 2000);
    EXPECT_EQ(text.find("\nSDR", 0), text.find("\nSDR 32 TDI (00000000) TDO")) << "nothing scanned before it";
    // One erase: the flash's longest, 16.384 s, in pieces of 65.536 ms.
    EXPECT_EQ(count_of(text, "RUNTEST IDLE 65536 TCK 0.065536 SEC;"), 250u);
    // A longest word program time after each of the 299 words written (the blank one is not).
    EXPECT_EQ(count_of(text, "RUNTEST IDLE 512 TCK 0.000512 SEC;"), IMAGE_WORDS - 1);
    // Full verification: every word of the sector read and checked once.
    EXPECT_EQ(count_of(text, " TDO ("), 1u + 0x8000u);
    EXPECT_EQ(count_of(text, " MASK ("), 1u + 0x8000u);
    EXPECT_EQ(lines.back(), "STATE RESET;");
    // The summary on standard output.
    EXPECT_NE(r.out.find("svf: " + svf + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sectores: 1 a 1\npalabras programadas: 299\ntamano: " + std::to_string(text.size()) +
                         " bytes\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("esperas: 16.537 s\n"), std::string::npos) << r.out;
}

TEST_F(SvfProgram, WithoutVerificationChecksOnlyTheIdentification) {
    RunResult r = make({"--verify", "none"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(svf);
    EXPECT_EQ(count_of(text, " TDO ("), 1u);
    EXPECT_NE(text.find("verificacion none"), std::string::npos);
}

TEST_F(SvfProgram, ARawImageGoesWhereAddressSays) {
    // The job of the image with a header (SetUp's, at BFC10000)...
    ASSERT_EQ(make().status, 0);
    const std::string from_header = read_file(svf);
    // ...and of its words alone, placed by --address.
    std::vector<uint8_t> raw;
    for (uint16_t w : job_words()) {
        raw.push_back(static_cast<uint8_t>(w >> 8));
        raw.push_back(static_cast<uint8_t>(w));
    }
    write_bytes(dir.file("words.raw"), raw);
    for (const char *address : {"BFC10000", "0xbfc10000"}) {
        RunResult r = run_flashbox({"svf", "program", dir.file("words.raw"), dir.file("raw.svf"), "--raw", "--address",
                                    address});
        ASSERT_EQ(r.status, 0) << r.err;
        // The same statements; only the comment lines naming the file and the time differ.
        EXPECT_EQ(first_difference(statements(read_file(dir.file("raw.svf"))), statements(from_header)), "")
            << address;
    }
    // Elsewhere it is another job: the sector's erase and words are not those.
    RunResult other = run_flashbox({"svf", "program", dir.file("words.raw"), dir.file("other.svf"), "--raw",
                                    "--address", "BFC20000"});
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_NE(first_difference(statements(read_file(dir.file("other.svf"))), statements(from_header)), "");
}

struct RefusedImage {
    const char *name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> options;
    const char *message;
};

void PrintTo(const RefusedImage &c, std::ostream *os) { *os << c.name; }

class SvfRefusedImage : public ::testing::TestWithParam<RefusedImage> {};

TEST_P(SvfRefusedImage, EndsWithStatusOneAndWritesNothing) {
    TempDir dir;
    write_bytes(dir.file("image.bin"), GetParam().bytes);
    std::vector<std::string> args{"svf", "program", dir.file("image.bin"), dir.file("job.svf")};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    RunResult r = run_flashbox(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    int entries = 0;
    for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1) << "neither the job nor a temporary file";
}

INSTANTIATE_TEST_SUITE_P(
    Images, SvfRefusedImage,
    ::testing::Values(RefusedImage{"Empty", image_bytes(0xBFC00000, 0, {}), {}, "esta vacio"},
                      RefusedImage{"ShorterThanItsHeader", image_bytes(0xBFC00000, 0x20, image_words(4)), {},
                                   "esta incompleto"},
                      RefusedImage{"InsideASector", image_bytes(0xBFC10002, 8, image_words(4)), {},
                                   "no es el principio de un bloque"},
                      RefusedImage{"PastTheFlashEnd", image_bytes(0xBFCF0000, 0x20000, image_words(0x10000)), {},
                                   "pasa del final de la flash"},
                      RefusedImage{"RawOddLength", {1, 2, 3}, {"--raw"}, "impar"}),
    [](const auto &info) { return std::string(info.param.name); });

struct SvfUsage {
    const char *name;
    std::vector<std::string> args;
    const char *message;
};

void PrintTo(const SvfUsage &c, std::ostream *os) { *os << c.name; }

class SvfUsageError : public ::testing::TestWithParam<SvfUsage> {};

TEST_P(SvfUsageError, IsStatusTwoBeforeAnything) {
    RunResult r = run_flashbox(GetParam().args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SvfUsageError,
    ::testing::Values(SvfUsage{"NoProgram", {"svf"}, "svf espera program"},
                      SvfUsage{"OtherJob", {"svf", "erase", "a", "b"}, "svf espera program"},
                      SvfUsage{"NoOutput", {"svf", "program", "a.bin"}, "necesita el fichero SVF de salida"},
                      SvfUsage{"ThirdFile", {"svf", "program", "a.bin", "b.svf", "c"}, "sobra un argumento"},
                      SvfUsage{"SpotCheck", {"svf", "program", "a.bin", "b.svf", "--verify", "spot"}, "full o none"},
                      SvfUsage{"NotASector", {"svf", "program", "a.bin", "b.svf", "--address", "BFC00002"},
                               "no es la direccion de un sector"},
                      SvfUsage{"SameFile", {"svf", "program", "a.bin", "a.bin"}, "es el mismo fichero que la imagen"},
                      SvfUsage{"Trace", {"--trace", "t.vcd", "svf", "program", "a.bin", "b.svf"},
                               "--trace no sirve con svf"},
                      SvfUsage{"TckZero", {"svf", "program", "a.bin", "b.svf", "--tck", "0"}, "--tck espera"},
                      SvfUsage{"TckText", {"svf", "program", "a.bin", "b.svf", "--tck", "fast"}, "--tck espera"},
                      SvfUsage{"TckTooFast", {"svf", "program", "a.bin", "b.svf", "--tck", "200M"}, "--tck espera"},
                      SvfUsage{"TckOnProgram", {"program", "a.bin", "--tck", "30M"}, "opcion desconocida"}),
    [](const auto &info) { return std::string(info.param.name); });

struct TckCase {
    const char *name;
    const char *tck;
    uint64_t word_tck;   // after each word: 512 us at the clock
    uint64_t erase_tck;  // 16.384 s at the clock, in pieces of at most 65536
    uint64_t settle_tck; // 1 us between a read's address and its capture
    const char *waits;   // the summary's total
};

void PrintTo(const TckCase &c, std::ostream *os) { *os << c.name; }

class SvfAtAClock : public SvfProgram, public ::testing::WithParamInterface<TckCase> {};

// Every wait a TCK count for the clock, rounded up, and no SEC anywhere.
TEST_P(SvfAtAClock, CountsEveryWaitInCyclesOfThatClock) {
    RunResult r = make({"--tck", GetParam().tck});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(svf);
    EXPECT_EQ(count_of(text, " SEC"), 0u);
    const std::string word = "RUNTEST IDLE " + std::to_string(GetParam().word_tck) + " TCK;\n";
    // The erase: whole pieces of 65536, then the rest.
    uint64_t erase = GetParam().erase_tck;
    std::string erase_text;
    for (; erase >= 65536; erase -= 65536) erase_text += "RUNTEST IDLE 65536 TCK;\n";
    if (erase > 0) erase_text += "RUNTEST IDLE " + std::to_string(erase) + " TCK;\n";
    EXPECT_NE(text.find("\n" + erase_text + "! sector 1: programacion\n"), std::string::npos);
    const std::string settle = "RUNTEST IDLE " + std::to_string(GetParam().settle_tck) + " TCK;\n";
    EXPECT_EQ(count_of(text, "\n" + word + "SDR 372"), IMAGE_WORDS - 1) << "one wait after each word written";
    EXPECT_EQ(count_of(text, "\n" + settle), 0x8000u + (word == settle ? IMAGE_WORDS - 1 : 0))
        << "a settle after every read scan but the last";
    EXPECT_NE(r.out.find(std::string("esperas: ") + GetParam().waits + "\n"), std::string::npos) << r.out;
    EXPECT_NE(text.find(std::string("en ciclos de TCK a ")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, SvfAtAClock,
    ::testing::Values(TckCase{"ThirtyMegahertz", "30M", 15360, 491520000, 31, "16.537 s"},
                      TckCase{"SixMegahertzInKilohertz", "6000k", 3072, 98304000, 7, "16.537 s"},
                      TckCase{"ThirtyMegahertzInLowercase", "30m", 15360, 491520000, 31, "16.537 s"},
                      TckCase{"SixMegahertzInUppercaseKilohertz", "6000K", 3072, 98304000, 7, "16.537 s"},
                      // 1 kHz: 0.512 ms is one whole cycle of 1 ms, and 1 us too.
                      TckCase{"OneKilohertz", "1000", 1, 16384, 1, "16.683 s"},
                      TckCase{"OddClock", "7", 1, 115, 1, "59.143 s"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SvfProgram, NamesTheAddressBeforeEveryCheckAndPlaysQuiet) {
    ASSERT_EQ(make().status, 0);
    std::string text = read_file(svf);
    std::vector<std::string> lines = lines_of(text);
    uint32_t next = 0xBFC10000;
    size_t checks = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(" TDO (") == std::string::npos || lines[i].rfind("SDR 32 ", 0) == 0) continue;
        ++checks;
        ASSERT_GT(i, 0u);
        ASSERT_EQ(lines[i - 1], format("! verifica %08X", next)) << "before line " << i + 1;
        next += 2;
    }
    EXPECT_EQ(checks, 0x8000u);
    // The header's command plays it without a log line per statement.
    EXPECT_NE(text.find("\"svf -tap l64108.tap " + svf + " quiet"), std::string::npos);
}

// OpenOCD plays the job into receiver-sim, whose flash held other words.
class SvfPlayed : public SvfProgram {
  protected:
    // The job played by `openocd ... svf -tap l64108.tap`; its exit status.
    int play(const std::string &sim_options, std::string *log) {
        std::string flash = dir.file("flash.bin");
        write_bytes(flash, flash_bytes(former_word));
        ReceiverSimProcess server(flash + sim_options);
        EXPECT_NE(server.port(), 0u) << server.start_error();
        std::vector<std::string> argv{"openocd", "-c", "set RECEIVER_SIM_PORT " + std::to_string(server.port()),
                                      "-f", openocd_config("receiver-sim.cfg"), "-c", "tcl_port disabled",
                                      "-c", "init", "-c", "svf -tap l64108.tap " + svf + " quiet", "-c", "shutdown"};
        int status = run_program(argv, log, 240);
        EXPECT_EQ(server.stop(SIGTERM), 128 + SIGTERM);
        flash_after = file_bytes(flash);
        return status;
    }
    Bytes flash_after;
};

TEST_F(SvfPlayed, LeavesTheImageInTheFlash) {
    if (!have_openocd()) GTEST_SKIP() << "openocd is not installed";
    ASSERT_EQ(make().status, 0);
    std::string log;
    EXPECT_EQ(play("", &log), 0) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    EXPECT_NE(log.find("svf file programmed successfully"), std::string::npos);
    ASSERT_EQ(flash_after.size(), 2u * FLASH_WORDS);
    const std::vector<uint16_t> words = job_words();
    int wrong = 0;
    for (uint32_t w = 0; w < FLASH_WORDS; ++w) {
        uint16_t expected = former_word(w);
        if (w >= SECTOR_1 && w < SECTOR_1 + SECTOR_WORDS)
            expected = w - SECTOR_1 < IMAGE_WORDS ? words[w - SECTOR_1] : 0xFFFF;
        if (word_at(flash_after, w) != expected && ++wrong <= 5)
            ADD_FAILURE() << format("flash word %05X holds %04X, not %04X", w, word_at(flash_after, w), expected);
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(SvfPlayed, ReportsTheWordThatDidNotProgram) {
    if (!have_openocd()) GTEST_SKIP() << "openocd is not installed";
    ASSERT_EQ(make().status, 0);
    std::string log;
    EXPECT_NE(play(",weak=8005", &log), 0);
    EXPECT_NE(log.find("tdo check error"), std::string::npos) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    // The line OpenOCD names follows the comment that names the word.
    std::smatch line;
    ASSERT_TRUE(std::regex_search(log, line, std::regex("tdo check error at line ([0-9]+)"))) << log;
    std::vector<std::string> lines = lines_of(read_file(svf));
    size_t n = std::stoul(line[1].str());
    ASSERT_GE(n, 2u);
    ASSERT_LE(n, lines.size());
    EXPECT_EQ(lines[n - 2], "! verifica BFC1000A");
    // What the player read: the weak word kept its erased value.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("READ = 0x([0-9a-f]+)"))) << log;
    EXPECT_EQ(word_at(flash_after, SECTOR_1 + 5), 0xFFFF);
    EXPECT_EQ(word_at(flash_after, SECTOR_1 + 4), job_words()[4]);
}

// With --cable the job asks the flash for its geometry: on a top-boot part
// an image in its first 8 KiB boot block erases that block only, and the
// words of the block the image leaves are read then and written back by
// the player.
TEST_F(SvfPlayed, WithACableItPlansForTheFlashThatAnswers) {
    if (!have_openocd()) GTEST_SKIP() << "openocd is not installed";
    constexpr uint32_t BOOT_BLOCK = 0x7C000; // word address of block 16 of 19
    write_bytes(image, image_bytes(0xBFC00000 + 2 * BOOT_BLOCK, 2 * IMAGE_WORDS, job_words()));
    const std::string asked = dir.file("asked.bin");
    write_bytes(asked, flash_bytes(former_word));
    RunResult r = run_flashbox({"--cable", "sim:" + asked + ",part=am29lv800bt", "svf", "program", image, svf});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nbloques: 16 a 16\n"), std::string::npos) << r.out;
    const std::string text = read_file(svf);
    EXPECT_NE(text.find("! geometria: la de la flash del receptor"), std::string::npos);
    EXPECT_NE(text.find("! bloque 16 (BFCF8000): borrado"), std::string::npos);
    EXPECT_EQ(file_bytes(asked), flash_bytes(former_word)) << "making the job changes nothing";
    std::string log;
    EXPECT_EQ(play(",part=am29lv800bt", &log), 0) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    const std::vector<uint16_t> words = job_words();
    int wrong = 0;
    for (uint32_t w = 0; w < FLASH_WORDS; ++w) {
        uint16_t expected = w >= BOOT_BLOCK && w - BOOT_BLOCK < IMAGE_WORDS ? words[w - BOOT_BLOCK] : former_word(w);
        if (word_at(flash_after, w) != expected && ++wrong <= 5)
            ADD_FAILURE() << format("flash word %05X holds %04X, not %04X", w, word_at(flash_after, w), expected);
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
