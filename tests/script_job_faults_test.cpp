// The commands for scripts run in this process against the simulated
// receiver, where the flash bus can be watched cycle by cycle: faults that a
// later check would hide (a word left out and then mended by the verify's
// retry, a sector's last word never compared), the flash's own CFI times
// obeyed, and flash faults the jobs must report: an erase that the flash
// gives up on (DQ5), a word that an erase cannot lift.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cable/port.h"
#include "console/script_commands.h"
#include "jobs/progress_line.h"
#include "tests/sim_fixture.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"

namespace {

using test_images::image_words;

constexpr uint32_t SECTOR_WORDS = 0x8000;
constexpr uint32_t CPU_BASE = 0xBFC00000;

// The AMD command cycles as the flash takes them.
constexpr uint16_t BYPASS_ENTRY = 0x20; // at 555, after AA at 555 and 55 at 2AA
constexpr uint16_t PROGRAM_SETUP = 0xA0;
constexpr uint16_t SECTOR_ERASE = 0x30; // at the sector, after 80 and the unlock pair

uint32_t first_word(int n) { return uint32_t(n) * SECTOR_WORDS; }

std::string cpu_hex(uint32_t word_address) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", CPU_BASE + 2 * word_address);
    return text;
}

struct Outcome {
    int status;
    std::string out, err;
};

class ScriptJobOnSim : public SimFixture {
  protected:
    // An image of these words at sector n's CPU address, in a file.
    std::string image_at(int n, const std::vector<uint16_t> &words) {
        std::string path = dir.file("img" + std::to_string(images++) + ".bin");
        write_bytes(path, test_images::image_bytes(CPU_BASE + 2 * first_word(n), uint32_t(2 * words.size()), words));
        return path;
    }
    // Parses and runs a command as the command line would, with --quiet.
    Outcome run(const std::string &command, const std::vector<std::string> &args) {
        ScriptRequest request;
        std::string error;
        if (!parse_script_command(command, args, true, true, &request, &error)) return Outcome{2, "", error};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        int status = run_script_command(request);
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string err = ::testing::internal::GetCapturedStderr();
        return Outcome{status, out, err};
    }
    // The data of every word programmed (the cycle after a program setup), in order.
    std::vector<SimBusWrite> programmed() const {
        std::vector<SimBusWrite> words, all = bus_writes();
        for (size_t i = 0; i + 1 < all.size(); ++i)
            if (all[i].data == PROGRAM_SETUP) words.push_back(all[++i]);
        return words;
    }
    // Indexes of the unlock-bypass entries (AA, 55, 20: the index of the 20).
    std::vector<size_t> bypass_entries() const {
        std::vector<size_t> at;
        std::vector<SimBusWrite> all = bus_writes();
        for (size_t i = 2; i < all.size(); ++i)
            if (all[i - 2].word_address == 0x555 && all[i - 2].data == 0xAA && all[i - 1].word_address == 0x2AA &&
                all[i - 1].data == 0x55 && all[i].word_address == 0x555 && all[i].data == BYPASS_ENTRY)
                at.push_back(i);
        return at;
    }
    // Runs a command with every port write seen by after_write once it has
    // reached the simulated receiver.
    Outcome run_watching(const std::string &command, const std::vector<std::string> &args,
                         std::function<void(uint8_t)> after_write) {
        watch_port_writes(std::move(after_write));
        Outcome r = run(command, args);
        unwatch_port_writes();
        return r;
    }
    void fill_sector(int n, const std::vector<uint16_t> &words) {
        for (uint32_t i = 0; i < words.size(); ++i) set_flash_word(first_word(n) + i, words[i]);
    }

    TempDir dir;
    int images = 0;
};

// A whole sector with a few blank words, its last word not blank.
std::vector<uint16_t> sector_image() {
    std::vector<uint16_t> w = image_words(SECTOR_WORDS);
    for (uint32_t i : {1u, 0x4000u, SECTOR_WORDS - 2}) w[i] = 0xFFFF;
    w[SECTOR_WORDS - 1] = 0x1234;
    return w;
}

// A clean run programs every word that is not FFFF exactly once, in one
// unlock-bypass run: a word the programming loop left out would be found by
// the full verify and written by its retry, and the job would still end well.
TEST_F(ScriptJobOnSim, ACleanProgramWritesEveryPlannedWordOnceInOneBypassRun) {
    const std::vector<uint16_t> words = sector_image();
    Outcome r = run("program", {image_at(2, words)});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<SimBusWrite> expected;
    for (uint32_t i = 0; i < SECTOR_WORDS; ++i)
        if (words[i] != 0xFFFF) expected.push_back(SimBusWrite{first_word(2) + i, words[i]});
    std::vector<SimBusWrite> seen = programmed();
    ASSERT_EQ(seen.size(), expected.size()) << "words programmed";
    for (size_t k = 0; k < seen.size(); ++k) {
        ASSERT_EQ(seen[k].word_address, expected[k].word_address) << "program cycle " << k;
        ASSERT_EQ(seen[k].data, expected[k].data) << "program cycle " << k;
    }
    EXPECT_EQ(bypass_entries().size(), 1u) << "no second programming of the sector";
    EXPECT_EQ(flash_word(first_word(3) - 1), 0x1234);
}

// The spot verification reads the first and the last four words of each
// sector: a weak word at either end of either run is found (status 3, its
// address named).
class SpotVerifyEnds : public ScriptJobOnSim, public ::testing::WithParamInterface<uint32_t> {
  protected:
    std::string sim_options() const override {
        char text[32];
        std::snprintf(text, sizeof text, "weak=%X", first_word(4) + GetParam());
        return text;
    }
};

TEST_P(SpotVerifyEnds, FindAWeakWordAtEitherEnd) {
    const uint32_t weak = first_word(4) + GetParam();
    Outcome r = run("program", {image_at(4, sector_image()), "--verify", "spot"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("direccion " + cpu_hex(weak) + ": imagen "), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Words, SpotVerifyEnds, ::testing::Values(0u, 3u, SECTOR_WORDS - 4, SECTOR_WORDS - 1),
                         [](const auto &info) { return "Word" + std::to_string(info.param); });

// --skip-unchanged leaves alone only a sector that holds every word of the
// image; one differing word anywhere, the last included, has it programmed.
class SkipUnchanged : public ScriptJobOnSim, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SkipUnchanged, ProgramsASectorThatDiffersInOneWord) {
    const std::vector<uint16_t> words = sector_image();
    std::vector<uint16_t> held = words;
    held[GetParam()] = uint16_t(held[GetParam()] ^ 0x0100);
    fill_sector(6, held);
    Outcome r = run("program", {image_at(6, words), "--skip-unchanged"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("sin cambios"), std::string::npos) << r.out;
    EXPECT_EQ(flash_word(first_word(6) + GetParam()), words[GetParam()]);
    EXPECT_EQ(bypass_entries().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Words, SkipUnchanged, ::testing::Values(0u, 0x4001u, SECTOR_WORDS - 1),
                         [](const auto &info) { return "Word" + std::to_string(info.param); });

TEST_F(ScriptJobOnSim, SkipUnchangedLeavesAWholeEqualSectorUnerased) {
    const std::vector<uint16_t> words = sector_image();
    fill_sector(6, words);
    Outcome r = run("program", {image_at(6, words), "--skip-unchanged"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(sin cambios: 6)"), std::string::npos) << r.out;
    for (const SimBusWrite &w : bus_writes()) ASSERT_NE(w.data, SECTOR_ERASE) << "no erase";
}

// The result line names as programmed only the sectors that were: those
// left alone are named apart, and when every one was, none is programmed.
struct HeldSectors {
    const char *name;
    std::vector<int> held; // of sectors 5, 6 and 7, those that hold the image already
    const char *sectors;   // the result line after "en los bloques "
};

void PrintTo(const HeldSectors &c, std::ostream *os) { *os << c.name; }

class SkipUnchangedResult : public ScriptJobOnSim, public ::testing::WithParamInterface<HeldSectors> {};

TEST_P(SkipUnchangedResult, NamesOnlyTheSectorsProgrammed) {
    const std::vector<uint16_t> words = image_words(3 * SECTOR_WORDS);
    for (int n : GetParam().held)
        fill_sector(n, std::vector<uint16_t>(words.begin() + (n - 5) * SECTOR_WORDS,
                                             words.begin() + (n - 4) * SECTOR_WORDS));
    const std::string image = image_at(5, words);
    Outcome r = run("program", {image, "--skip-unchanged"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "programado: " + image + " en los bloques " + GetParam().sectors + ", verificado\n");
}

INSTANTIATE_TEST_SUITE_P(
    Held, SkipUnchangedResult,
    ::testing::Values(HeldSectors{"None", {}, "5, 6, 7"}, HeldSectors{"TheMiddleOne", {6}, "5, 7 (sin cambios: 6)"},
                      HeldSectors{"TheFirstAndTheLast", {5, 7}, "6 (sin cambios: 5, 7)"},
                      HeldSectors{"Every", {5, 6, 7}, "ninguno (sin cambios: 5, 6, 7)"}),
    [](const auto &info) { return std::string(info.param.name); });

// The progress counts the words a programming really reads and programs:
// when it ends well, the words done are the words it counted on (a partly
// covered block's words read and those it keeps programmed back, a word
// programmed a second time included).
struct CountedWork {
    const char *name;
    int sector;
    uint32_t words;
    std::vector<std::string> options;
    std::string sim; // options of the simulated receiver
};

void PrintTo(const CountedWork &c, std::ostream *os) { *os << c.name; }

class ProgressOfAProgramming : public ScriptJobOnSim, public ::testing::WithParamInterface<CountedWork> {
  protected:
    std::string sim_options() const override { return GetParam().sim; }
};

TEST_P(ProgressOfAProgramming, CountsTheWordsItDoes) {
    const CountedWork &c = GetParam();
    // Data where the image goes and beyond, every third word erased.
    for (uint32_t w = first_word(c.sector); w < first_word(c.sector + 3); ++w)
        set_flash_word(w, w % 3 == 0 ? 0xFFFF : uint16_t(w * 7 + 1));
    std::vector<std::string> args{image_at(c.sector, image_words(c.words))};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Outcome r = run("program", args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(progress_total_words(), 0u);
    EXPECT_EQ(progress_done_words(), progress_total_words());
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, ProgressOfAProgramming,
    ::testing::Values(CountedWork{"WholeBlocks", 2, 2 * SECTOR_WORDS, {}, ""},
                      CountedWork{"SmallerThanABlock", 4, 0x800, {"--verify", "none"}, ""},
                      CountedWork{"SmallerThanABlockSpotChecked", 4, 0x800, {"--verify", "spot"}, ""},
                      CountedWork{"EndingInsideABlock", 1, SECTOR_WORDS + 0x123, {}, ""},
                      CountedWork{"EndingInsideABlockSkippingUnchanged", 1, SECTOR_WORDS + 0x123,
                                  {"--skip-unchanged"}, ""},
                      CountedWork{"AWordProgrammedTwice", 2, SECTOR_WORDS, {}, "slow=10077"},
                      CountedWork{"AKeptWordProgrammedTwice", 2, 0x100, {}, "slow=10201"}),
    [](const auto &info) { return std::string(info.param.name); });

// erase all erases every sector, the last one included, and checks each.
TEST_F(ScriptJobOnSim, EraseAllLeavesEveryWordErased) {
    for (uint32_t w = 0; w < 16 * SECTOR_WORDS; w += 0x101) set_flash_word(w, 0x0000);
    set_flash_word(16 * SECTOR_WORDS - 1, 0x0000);
    Outcome r = run("erase", {"all"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "borrado: bloques 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15\n");
    for (uint32_t w = 0; w < 16 * SECTOR_WORDS; ++w) ASSERT_EQ(flash_word(w), 0xFFFF) << std::hex << w;
}

// The erase bound is the maximum sector erase time of the flash's own CFI
// table (typical 2^N ms at 0x21, times 2^M at 0x25), not this part's usual
// 16384 ms: an erase that never ends is given up at that bound.
struct EraseTimes {
    const char *name;
    uint16_t typical_exponent, max_exponent;
    uint32_t bound_ms;
};

class CfiEraseBound : public ScriptJobOnSim, public ::testing::WithParamInterface<EraseTimes> {
  protected:
    std::string sim_options() const override { return "erase-ms=3600000"; }
};

TEST_P(CfiEraseBound, EndsAStuckEraseAtTheFlashsOwnMaximum) {
    set_cfi_word(0x21, GetParam().typical_exponent);
    set_cfi_word(0x25, GetParam().max_exponent);
    Outcome r = run("erase", {"5,6"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("el bloque 5 no termino de borrarse en " + std::to_string(GetParam().bound_ms) + " ms"),
              std::string::npos)
        << r.err;
    const uint64_t ms = sim_time_us() / 1000;
    EXPECT_GT(ms, GetParam().bound_ms);
    EXPECT_LT(ms, GetParam().bound_ms + 1500) << "start-up (the TRST hold) and polling";
    for (const SimBusWrite &w : bus_writes())
        ASSERT_NE(w.word_address == first_word(6) && w.data == SECTOR_ERASE, true) << "sector 6 is not erased";
}

INSTANTIATE_TEST_SUITE_P(Tables, CfiEraseBound,
                         ::testing::Values(EraseTimes{"Typical1024Times2", 0x0A, 0x01, 2048},
                                           EraseTimes{"Typical512Times8", 0x09, 0x03, 4096},
                                           EraseTimes{"Typical2048Times4", 0x0B, 0x02, 8192}),
                         [](const auto &info) { return std::string(info.param.name); });

// A word that did not take is programmed again only after the longest time a
// word may take by the flash's CFI table (typical 2^N us at 0x1F, times 2^M
// at 0x23), and read again only after that time once more.
class RetryWait : public ScriptJobOnSim {
  protected:
    std::string sim_options() const override {
        char text[32];
        std::snprintf(text, sizeof text, "slow=%X", first_word(7) + 2);
        return text;
    }
};

TEST_F(RetryWait, WaitsTheCfiMaximumWordTimeBeforeAndAfterTheSecondProgram) {
    // 1024 us x 2^5: 32768 us, far longer than the spot verify's reads.
    set_cfi_word(0x1F, 0x0A);
    set_cfi_word(0x23, 0x05);
    const uint64_t max_word_us = 1024u << 5;
    // Blank but for the words the spot verification reads.
    std::vector<uint16_t> words(SECTOR_WORDS, 0xFFFF);
    for (uint32_t i : {0u, 1u, 2u, 3u, SECTOR_WORDS - 4, SECTOR_WORDS - 3, SECTOR_WORDS - 2, SECTOR_WORDS - 1})
        words[i] = test_words::image_word(i);
    Outcome r = run("program", {image_at(7, words), "--verify", "spot"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(flash_word(first_word(7) + 2), words[2]);
    const std::vector<SimBusWrite> all = bus_writes();
    const std::vector<uint64_t> at = bus_write_times_us();
    const std::vector<size_t> entries = bypass_entries();
    ASSERT_EQ(entries.size(), 2u) << "the sector, then the word once more";
    // Before: from the end of the first programming run to the second run.
    const size_t second = entries[1] - 2;
    EXPECT_GE(at[second] - at[second - 1], max_word_us);
    // After: from the end of the second run to whatever the bus does next,
    // or to the end of the job.
    size_t last = all.size() - 1;
    while (last > second && all[last].data != 0x00) --last; // the bypass exit's 00
    ASSERT_GT(last, second);
    const uint64_t next = last + 1 < all.size() ? at[last + 1] : sim_time_us();
    EXPECT_GE(next - at[last], max_word_us);
}

// An erase the flash gives up on (DQ5 set while DQ6 still toggles) is a
// failure naming the sector, never a done erase; the flash is reset out of
// it and no later sector is touched.
class FailedErase : public ScriptJobOnSim {
  protected:
    std::string sim_options() const override { return "dq5=9"; }
};

TEST_F(FailedErase, IsReportedAndStopsTheJob) {
    for (uint32_t w = first_word(9); w < first_word(11); ++w) set_flash_word(w, 0x0F0F);
    Outcome r = run("erase", {"9,10"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("la flash no pudo borrar el bloque 9 (DQ5"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(flash_word(first_word(10)), 0x0F0F) << "sector 10 untouched";
    EXPECT_EQ(sim_time_us() / 1000 < 16384, true) << "ends at DQ5, not at the erase bound";
    // Out of the failed operation: the flash reads its array again.
    set_flash_word(first_word(3), 0x1357);
    Outcome info = run("info", {});
    EXPECT_EQ(info.status, 0) << info.err;
}

TEST_F(FailedErase, StopsAProgramJobAtThatSector) {
    Outcome r = run("program", {image_at(8, image_words(2 * SECTOR_WORDS))});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("la flash no pudo borrar el bloque 9 (DQ5"), std::string::npos) << r.err;
    EXPECT_EQ(bypass_entries().size(), 1u) << "sector 8 only";
    for (const SimBusWrite &w : programmed()) ASSERT_LT(w.word_address, first_word(9));
}

// A word that an erase cannot lift: the erase's blank check finds it,
// status 3, its address named.
class StuckWord : public ScriptJobOnSim {
  protected:
    std::string sim_options() const override {
        char text[32];
        std::snprintf(text, sizeof text, "zeroed=%X", first_word(12) + 0x7FFF);
        return text;
    }
};

TEST_F(StuckWord, FailsTheBlankCheckOfTheErase) {
    Outcome r = run("erase", {"11,12,13"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("el bloque 12 no queda borrado"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("direccion " + cpu_hex(first_word(12) + 0x7FFF) + ": esperado FFFF, flash 0000"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 palabras distintas"), std::string::npos) << r.err;
}

// A stop signal while a partly covered block is erased or programmed: the
// words the image leaves were read into memory before the erase, so the
// stop waits until they are back in the flash. The signal comes when the
// flash goes busy for the Nth time in the job: 1 is the block's erase, 2
// its first programmed word.
class StopInAPartlyCoveredBlock : public ScriptJobOnSim, public ::testing::WithParamInterface<int> {};

TEST_P(StopInAPartlyCoveredBlock, WritesTheKeptWordsBackFirst) {
    // The first half of sector 5; the rest of it holds words of its own.
    const std::vector<uint16_t> words = image_words(SECTOR_WORDS / 2);
    for (uint32_t i = 0; i < SECTOR_WORDS; ++i) set_flash_word(first_word(5) + i, uint16_t(0x4000 + i));
    const std::string image = image_at(5, words);
    int busy_periods = 0;
    bool was_busy = false;
    Outcome r = run_watching("program", {image}, [&](uint8_t) {
        const bool busy = flash_busy();
        if (busy && !was_busy && ++busy_periods == GetParam()) raise(SIGINT);
        was_busy = busy;
    });
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    EXPECT_NE(r.err.find("interrumpido por la senal 2; bloques terminados: ninguno"), std::string::npos) << r.err;
    EXPECT_GE(busy_periods, GetParam());
    for (uint32_t i = SECTOR_WORDS / 2; i < SECTOR_WORDS; ++i)
        ASSERT_EQ(flash_word(first_word(5) + i), uint16_t(0x4000 + i)) << "kept word " << i;
    for (uint32_t i = 0; i < SECTOR_WORDS / 2; ++i)
        ASSERT_EQ(flash_word(first_word(5) + i), words[i]) << "image word " << i;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopInAPartlyCoveredBlock, ::testing::Values(1, 2),
                         [](const auto &info) { return info.param == 1 ? "DuringItsErase" : "AtItsFirstWord"; });

// A flash whose CFI query describes a part the jobs cannot serve: each job
// refuses it with status 1, saying why, before it writes anything but the
// query and identification commands; nothing of the flash changes.
struct CfiMisfit {
    const char *name;
    uint32_t cfi_word;
    uint16_t value;
    const char *said;
};

class CfiMisfitRefused : public ScriptJobOnSim, public ::testing::WithParamInterface<CfiMisfit> {};

TEST_P(CfiMisfitRefused, BeforeAnyErase) {
    const CfiMisfit &c = GetParam();
    set_cfi_word(c.cfi_word, c.value);
    set_flash_word(first_word(2), 0x1234);
    const std::string image = image_at(2, image_words(0x100));
    for (const auto &[command, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"info", {}}, {"erase", {"all"}}, {"program", {image}}, {"read", {dir.file("back.bin")}}}) {
        Outcome r = run(command, args);
        EXPECT_EQ(r.status, 1) << command << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << command << ": " << r.err;
    }
    for (const SimBusWrite &w : bus_writes())
        ASSERT_TRUE(w.data == 0xF0 || w.data == 0xAA || w.data == 0x55 || w.data == 0x90 || w.data == 0x98)
            << std::hex << w.word_address << ": " << w.data;
    EXPECT_EQ(flash_word(first_word(2)), 0x1234) << "the flash as it was";
    EXPECT_NE(access(dir.file("back.bin").c_str(), F_OK), 0) << "no read file";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CfiMisfitRefused,
    ::testing::Values(CfiMisfit{"ThirtyTwoMiB", 0x27, 0x19, "la flash dice tener 2^25 bytes, mas de los 16 MiB"},
                      CfiMisfit{"EightBitsOnly", 0x28, 0x0000, "no tiene bus de 16 bits (interfaz CFI 0000)"},
                      CfiMisfit{"UnknownCommandSet", 0x13, 0x0004, "usa el juego de comandos 0004"},
                      CfiMisfit{"NoRegions", 0x2C, 0x0000,
                                "las regiones de bloques del CFI no describen la flash (0 regiones, 2^20 bytes)"}),
    [](const auto &info) { return std::string(info.param.name); });

// What a programmed word costs at the port by the part's method: the TCK
// cycles of a program job of 0x80 words into an 8 KiB boot block, less those
// of the same job with 0x40 of them blank. The rest of the block reads
// erased, so its read-back is the same in both (and so is the try of bypass
// on the first word). A part that takes unlock bypass takes two two-scan
// writes a word, one that ignores it (no-bypass) four (384 TCK cycles a scan:
// EXTEST stays loaded between the scans of a command for scripts).
struct MethodCost {
    const char *name;
    const char *options;
    uint32_t block_word; // the boot block's first word
    uint32_t writes_per_word;
};

class ProgramCost : public ScriptJobOnSim, public ::testing::WithParamInterface<MethodCost> {
  protected:
    std::string sim_options() const override { return GetParam().options; }
    static constexpr uint8_t TCK = 0x02; // bit 1 of the port's data register
    uint64_t program_cycles(bool half_blank) {
        std::vector<uint16_t> words = image_words(0x80);
        if (half_blank)
            for (uint32_t i = 0x40; i < words.size(); ++i) words[i] = 0xFFFF;
        const std::string path = dir.file("cost" + std::to_string(images++) + ".bin");
        write_bytes(path, test_images::image_bytes(CPU_BASE + 2 * GetParam().block_word, 2 * 0x80, words));
        uint64_t tck = 0;
        uint8_t last = 0;
        Outcome r = run_watching("program", {path, "--verify", "none"}, [&](uint8_t value) {
            if ((value & TCK) && !(last & TCK)) ++tck;
            last = value;
        });
        EXPECT_EQ(r.status, 0) << r.err;
        return tck;
    }
};

TEST_P(ProgramCost, IsTheMethodsWritesPerWord) {
    const uint64_t dense = program_cycles(false);
    EXPECT_EQ(dense - program_cycles(true), 0x40u * 2 * GetParam().writes_per_word * 384);
}

INSTANTIATE_TEST_SUITE_P(Methods, ProgramCost,
                         ::testing::Values(MethodCost{"UnlockBypass", "part=am29lv320dt", 0x1F8000, 2},
                                           MethodCost{"FourCycle", "part=am29lv800bb,no-bypass", 0x2000, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
