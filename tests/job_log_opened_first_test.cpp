// The job log (--log FILE) is an output like any other: it is opened before
// the cable says a word, so a log that cannot be written ends the job with
// status 1 while the flash is as it was, instead of after the flash was
// programmed (a script's retry would then program the receiver again).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/errno_text.h"
#include "tests/pty_support.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"
#include "tests/vcd_reader.h"

namespace {

// Each value is one way for opening the log to fail, set up by the test body in its own folder.
// The switch there has no default, so a value without a case would leave log empty.
enum class Place { missing_folder, under_a_regular_file, a_folder, fifo_without_reader, read_only_file };

struct UnwritableLog {
    const char *name;
    Place place;
    std::vector<std::string> job; // IMG: an image of sector 3
    int err;                      // what opening the log meets
};

void PrintTo(const UnwritableLog &c, std::ostream *os) { *os << c.name; }

class AnUnwritableLog : public ::testing::TestWithParam<UnwritableLog> {};

TEST_P(AnUnwritableLog, StopsTheJobBeforeAnyCableTraffic) {
    const UnwritableLog &c = GetParam();
    if (c.place == Place::read_only_file && geteuid() == 0) GTEST_SKIP() << "root writes a file without write bits";
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string flash = dir.file("flash.bin");
    std::vector<uint8_t> former(1u << 20);
    // Since 3 is odd, the bytes (7, 10, 13, ...) run through all 256 values before repeating, so
    // an erased or rewritten stretch shows in the comparison at the end.
    for (size_t i = 0; i < former.size(); ++i) former[i] = uint8_t(i * 3 + 7);
    write_bytes(flash, former);
    std::vector<uint16_t> words(0x400);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = test_words::image_word(i);
    // 0x400 words make a 2 KiB image, a small part of the 64 KiB sector that starts at 0xBFC30000.
    write_bytes(dir.file("img.bin"), test_images::image_bytes(0xBFC30000, 2 * uint32_t(words.size()), words));

    std::string log;
    switch (c.place) {
    case Place::missing_folder: log = dir.file("no-such-folder/jobs.log"); break;
    case Place::under_a_regular_file:
        // A regular file used as a folder in the path gives ENOTDIR, where a missing name gives
        // ENOENT.
        write_bytes(dir.file("plain"), {});
        log = dir.file("plain/jobs.log");
        break;
    case Place::a_folder: log = dir.path(); break;
    case Place::fifo_without_reader:
        // ENXIO comes from a write-only open with O_NONBLOCK while nobody has the FIFO open for
        // reading; a blocking open would wait for a reader and hang the job.
        log = dir.file("jobs.fifo");
        ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
        break;
    case Place::read_only_file:
        log = dir.file("jobs.log");
        write_bytes(log, {});
        // The file exists but has no write bit, so the open fails on permission and not on a
        // missing name.
        ASSERT_EQ(chmod(log.c_str(), 0444), 0);
        break;
    }
    const std::string trace = dir.file("trace.vcd");
    std::vector<std::string> args{"--cable", "sim:" + flash, "--trace", trace, "--log", log};
    // IMG can only be replaced here, as the table of cases is built before the temporary folder
    // has a name.
    for (const std::string &a : c.job) args.push_back(a == "IMG" ? dir.file("img.bin") : a);
    RunResult r = run_flashbox(args);
    EXPECT_EQ(r.status, 1) << r.err;
    // The whole of standard error is compared, so a second message fails the test as well.
    EXPECT_EQ(r.err, "flashbox: no se puede escribir el registro " + log + ": " + errno_text_es(c.err) + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(file_bytes(flash), former) << "the flash is untouched";
    // The trace has to be read without error first: an empty list of clock edges means silence
    // only if the file was parsed.
    VcdTrace t = read_vcd(trace);
    EXPECT_EQ(t.error, "");
    EXPECT_TRUE(t.edges("tck", 1).empty()) << "not even the start-up TRST pulse";
}

// The errno of each row follows from its Place, while the jobs alternate between program and
// erase, with and without options, so the early open is checked on both kinds of job.
INSTANTIATE_TEST_SUITE_P(
    Places, AnUnwritableLog,
    ::testing::Values(UnwritableLog{"ProgramWithTheLogInAMissingFolder", Place::missing_folder, {"program", "IMG"},
                                    ENOENT},
                      UnwritableLog{"ProgramWithTheLogUnderARegularFile", Place::under_a_regular_file,
                                    {"program", "IMG", "--verify", "none"}, ENOTDIR},
                      UnwritableLog{"EraseWithTheLogUnderARegularFile", Place::under_a_regular_file, {"erase", "3"},
                                    ENOTDIR},
                      UnwritableLog{"ProgramWithAFolderAsTheLog", Place::a_folder, {"program", "IMG"}, EISDIR},
                      UnwritableLog{"EraseWithAFifoNobodyReads", Place::fifo_without_reader, {"erase", "all"}, ENXIO},
                      UnwritableLog{"ProgramWithAReadOnlyLog", Place::read_only_file,
                                    {"program", "IMG", "--skip-unchanged"}, EACCES}),
    [](const auto &info) { return std::string(info.param.name); });

// A job that drives no cable opens its log before its own output too.
TEST(AnUnwritableLogOfAnSvfJob, StopsItBeforeItsFileIsMade) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<uint16_t> words(0x100, 0x1234);
    write_bytes(dir.file("img.bin"), test_images::image_bytes(0xBFC30000, 2 * uint32_t(words.size()), words));
    const std::string log = dir.file("no-such-folder/jobs.log");
    RunResult r = run_flashbox({"--log", log, "svf", "program", dir.file("img.bin"), dir.file("out.svf")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "flashbox: no se puede escribir el registro " + log + ": " + errno_text_es(ENOENT) + "\n");
    // Existence alone is telling: an output opened before the log would leave out.svf behind, even
    // if empty.
    EXPECT_FALSE(file_exists(dir.file("out.svf")));
}

// The log a job opened first gets its line when the job ends.
TEST(AWritableLog, IsMadeBeforeTheJobAndGetsItsLine) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string log = dir.file("jobs.log");
    RunResult r = run_flashbox({"--cable", "sim:" + dir.file("flash.bin"), "--log", log, "erase", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> text = file_bytes(log);
    const std::string line(text.begin(), text.end());
    // Position 0, not merely present: nothing may come before the record.
    EXPECT_EQ(line.find("{\"start\":"), 0u) << line;
    EXPECT_NE(line.find("\"blocks_done\":[2],\"status\":0,"), std::string::npos) << line;
    // One newline in all: opening the log ahead of the job must not add a line of its own.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
}

} // namespace
