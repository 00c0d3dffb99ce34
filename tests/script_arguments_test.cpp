// The numbers and options of the commands for scripts as a script writes
// them: --length in decimal unless it begins with 0x, with k and M; a
// length that is half a word, an option given twice or a number that is no
// length is a usage error that touches nothing; an image whose header
// promises half a word is refused before anything is erased.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"

namespace {

using Bytes = std::vector<uint8_t>;

class ScriptArguments : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        Bytes f(0x100000);
        for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 13 + 5);
        write_bytes(flash, f);
        former = f;
    }
    std::vector<std::string> in_dir(std::vector<std::string> args) const {
        for (std::string &a : args) {
            if (a == "FLASH") a = "sim:" + flash;
            else if (a.rfind("FLASH,", 0) == 0) a = "sim:" + flash + a.substr(5);
            else if (a.rfind("DIR/", 0) == 0) a = dir.file(a.substr(4));
        }
        return args;
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (auto &e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDir dir;
    std::string flash = dir.file("flash.bin");
    Bytes former;
};

// The length is kept as text beside its value because the result line must repeat the text, not a
// converted number.
struct LengthCase {
    const char *typed;
    uint32_t bytes;
};

// GoogleTest finds this by argument-dependent lookup and shows the typed text as the parameter's
// value instead of the struct's raw bytes.
void PrintTo(const LengthCase &c, std::ostream *os) { *os << c.typed; }

class ReadLength : public ScriptArguments, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ReadLength, ReadsThatManyBytesAndSaysTheLengthAsTyped) {
    const LengthCase &c = GetParam();
    // With --raw the output file is the data alone, so it can be compared directly with the front
    // of former; without --address the read starts at BFC00000, which is offset 0.
    RunResult r = run_flashbox(in_dir({"--cable", "FLASH", "--quiet", "read", "DIR/copia.bin", "--raw", "--length",
                                       c.typed}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(result_line(r.out), "leido: " + dir.file("copia.bin") + ", " + c.typed + " bytes desde BFC00000\n");
    EXPECT_TRUE(file_bytes(dir.file("copia.bin")) == Bytes(former.begin(), former.begin() + c.bytes));
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReadLength,
                         ::testing::Values(LengthCase{"65536", 65536}, LengthCase{"0x10000", 0x10000},
                                           LengthCase{"0X400", 0x400}, LengthCase{"64k", 65536},
                                           LengthCase{"0x2k", 2048}, LengthCase{"1M", 1048576},
                                           LengthCase{"10", 10}, LengthCase{"1048576", 1048576},
                                           LengthCase{"64K", 65536}, LengthCase{"1m", 1048576},
                                           LengthCase{"0x2K", 2048}),
                         [](const auto &info) {
                             std::string name;
                             for (const char *p = info.param.typed; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                             return "typed_" + name;
                         });

TEST_F(ScriptArguments, WithoutALengthReadsToTheEndAndSaysItInDecimal) {
    // BFCF0000 is offset 0xF0000, which leaves 0x100000 - 0xF0000 = 0x10000 bytes, reported as
    // 65536.
    RunResult r = run_flashbox(in_dir({"--cable", "FLASH", "--quiet", "read", "DIR/copia.bin", "--raw", "--address",
                                       "BFCF0000"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(result_line(r.out), "leido: " + dir.file("copia.bin") + ", 65536 bytes desde BFCF0000\n");
}

struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    const char *said;
};

void PrintTo(const UsageCase &c, std::ostream *os) { *os << c.name; }

class ScriptUsage : public ScriptArguments, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(ScriptUsage, IsStatusTwoAndTouchesNothing) {
    const UsageCase &c = GetParam();
    // Taken after SetUp, so flash.bin is already listed. The listing compares names only, which is
    // why the flash contents are checked separately at the end.
    const std::vector<std::string> before = entries();
    RunResult r = run_flashbox(in_dir(c.args));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(entries(), before) << "nothing created";
    EXPECT_TRUE(file_bytes(flash) == former);
}

const std::vector<std::string> READ = {"--cable", "FLASH", "read", "DIR/copia.bin"};
std::vector<std::string> read_with(std::vector<std::string> more) {
    std::vector<std::string> args = READ;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptUsage,
    ::testing::Values(
        UsageCase{"OddLength", read_with({"--length", "3"}), "la longitud 3 es impar"},
        UsageCase{"OddHexLength", read_with({"--length", "0x201"}), "la longitud 0x201 es impar"},
        UsageCase{"LengthOfHexDigitsWithout0x", read_with({"--length", "20000A"}), "longitud no valida"},
        UsageCase{"LengthWithNoDigits", read_with({"--length", "0x"}), "longitud no valida"},
        UsageCase{"LengthWithAnUnknownSuffix", read_with({"--length", "2G"}), "longitud no valida"},
        UsageCase{"LengthPast32Bits", read_with({"--length", "4294967296"}), "longitud no valida"},
        UsageCase{"LengthPastTheEndSaidAsTyped", read_with({"--address", "BFCF0000", "--length", "65538"}),
                  "la longitud 65538 pasa del final de la flash (quedan 65536 bytes)"},
        UsageCase{"HexLengthPastTheEndSaidAsTyped", read_with({"--address", "BFCF0000", "--length", "0x10002"}),
                  "la longitud 0x10002 pasa del final de la flash (quedan 0x10000 bytes)"},
        UsageCase{"TwoCables", {"--cable", "FLASH", "--cable", "ppdev:/dev/parport9", "info"},
                  "la opcion --cable se ha dado dos veces"},
        UsageCase{"TwoCablesOneAfterTheCommand", {"--cable", "FLASH", "info", "--cable", "FLASH"},
                  "la opcion --cable se ha dado dos veces"},
        UsageCase{"TwoTraces", {"--trace", "DIR/a.vcd", "--cable", "FLASH", "--trace=DIR/b.vcd", "info"},
                  "la opcion --trace se ha dado dos veces"},
        UsageCase{"TwoLengths", read_with({"--length", "2", "--length=4"}), "la opcion --length se ha dado dos veces"},
        UsageCase{"TwoAddresses", read_with({"--address", "BFC10000", "--address", "BFC20000"}),
                  "la opcion --address se ha dado dos veces"},
        UsageCase{"TwoRaws", read_with({"--raw", "--raw"}), "la opcion --raw se ha dado dos veces"},
        UsageCase{"TwoBackups",
                  {"--cable", "FLASH", "program", "DIR/flash.bin", "--raw", "--backup", "DIR/a", "--backup", "DIR/b"},
                  "la opcion --backup se ha dado dos veces"},
        UsageCase{"TwoVerifyModes",
                  {"--cable", "FLASH", "program", "DIR/flash.bin", "--raw", "--verify", "none", "--verify=full"},
                  "la opcion --verify se ha dado dos veces"},
        UsageCase{"TwoLogs", {"--log", "DIR/a.log", "--cable", "FLASH", "--log=DIR/b.log", "info"},
                  "la opcion --log se ha dado dos veces"},
        UsageCase{"TwoLogsAfterTheCommand", {"--cable", "FLASH", "info", "--log", "DIR/a.log", "--log", "DIR/a.log"},
                  "la opcion --log se ha dado dos veces"},
        UsageCase{"TwoQuiets", {"--quiet", "--cable", "FLASH", "info", "--quiet"}, "la opcion --quiet se ha dado dos veces"},
        UsageCase{"TwoSvfClocks",
                  {"svf", "program", "DIR/flash.bin", "DIR/out.svf", "--raw", "--tck", "1M", "--tck", "2M"},
                  "la opcion --tck se ha dado dos veces"},
        UsageCase{"TwoSvfClocksOfOneValue",
                  {"svf", "program", "DIR/flash.bin", "DIR/out.svf", "--raw", "--tck=30M", "--tck=30M"},
                  "la opcion --tck se ha dado dos veces"},
        UsageCase{"TwoSimOptionsOfOneName", {"--cable", "FLASH,erase-ms=10,erase-ms=2000", "info"},
                  "la opcion erase-ms del receptor simulado se ha dado dos veces"},
        UsageCase{"TwoSimParts", {"--cable", "FLASH,part=am29lv800bt,part=am29lv800bb", "info"},
                  "la opcion part del receptor simulado se ha dado dos veces"},
        UsageCase{"SvfClockPast100MHz", {"svf", "program", "DIR/flash.bin", "DIR/out.svf", "--raw", "--tck", "101M"},
                  "--tck espera la frecuencia de TCK"},
        UsageCase{"LengthWithTwoSuffixes", read_with({"--length", "1kk"}), "longitud no valida"}),
    [](const auto &info) { return std::string(info.param.name); });

// The last byte of such an image would be half a word: left out of the
// programming while the job says the flash holds the image.
TEST_F(ScriptArguments, AnImageWhoseHeaderGivesAnOddLengthIsRefusedBeforeAnyErase) {
    // 0x80 words are 256 bytes, so the file has data enough for the 255 its header announces; only
    // the odd length can cause the refusal.
    std::vector<uint16_t> words(0x80);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = test_words::image_word(i);
    Bytes image = test_images::image_bytes(0xBFC20000, 0xFF, words);
    write_bytes(dir.file("img.bin"), image);
    for (const char *command : {"program", "verify"}) {
        RunResult r = run_flashbox(in_dir({"--cable", "FLASH", command, "DIR/img.bin"}));
        // Status 1, not the 2 of a usage error: the command line is well formed and the fault lies
        // in the image.
        EXPECT_EQ(r.status, 1) << command << ": " << r.err;
        EXPECT_NE(r.err.find("da un numero impar de bytes (255)"), std::string::npos) << r.err;
        EXPECT_TRUE(file_bytes(dir.file("flash.bin")) == former) << command;
    }
}

// A backup is in the image's own form: words only with --raw, so that it
// can be programmed back the same way.
TEST_F(ScriptArguments, ABackupTakesTheFormOfTheImage) {
    std::vector<uint16_t> words(0x80);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = test_words::image_word(i);
    Bytes raw;
    test_images::append_words(&raw, words);
    write_bytes(dir.file("img.raw"), raw);
    RunResult r = run_flashbox(in_dir({"--cable", "FLASH", "--quiet", "program", "DIR/img.raw", "--raw", "--address",
                                       "BFC40000", "--backup", "DIR/antes.raw"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // Equality with former also shows that the backup was read before the programming changed the
    // sector at BFC40000.
    EXPECT_TRUE(file_bytes(dir.file("antes.raw")) == former) << "the whole flash as it was, words only";

    write_bytes(dir.file("img.bin"), test_images::image_bytes(0xBFC40000, 0x100, words));
    // Must be read between the two runs: the first one has programmed the flash, so the second
    // backup has to match this state and not former.
    const Bytes now = file_bytes(flash);
    r = run_flashbox(in_dir({"--cable", "FLASH", "--quiet", "program", "DIR/img.bin", "--backup", "DIR/antes.bin"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The expected header describes the backup, the whole flash from BFC00000 with 0x100000 bytes,
    // not the 0x100 bytes at BFC40000 of the image being programmed.
    Bytes with_header = test_images::image_header(0xBFC00000, 0x100000);
    with_header.insert(with_header.end(), now.begin(), now.end());
    EXPECT_TRUE(file_bytes(dir.file("antes.bin")) == with_header) << "an image file with its header";
}

} // namespace
