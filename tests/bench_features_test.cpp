// What a repair bench adds to the commands for scripts, as whole processes
// against the simulated receiver: checksums of what a job read or wrote,
// standard input and output as FILE, the job log, and the choice of blocks.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console/job_log.h"
#include "tests/program_run.h"
#include "tests/pty_support.h"
#include "tests/support/count_of.h"
#include "tests/support/flash_file.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"
#include "tests/untouched_flash.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_words::former_word;
using test_words::image_word;
using test_images::image_words;
using flash_file::flash_bytes;
using flash_file::word_at;
using flash_file::word_bytes;

using flash_file::FLASH_WORDS;
// 0x8000 words of 16 bits are 0x10000 bytes, the step between sectors in cpu_of().
constexpr uint32_t SECTOR_WORDS = 0x8000;
// The CPU address of flash word 0; the simulator's file starts there at offset 0.
constexpr uint32_t CPU_BASE = 0xBFC00000;

// Sector 4 gives BFC40000, so the fifth hex digit from the right in the addresses used below is
// the sector number.
uint32_t cpu_of(int n) { return CPU_BASE + uint32_t(n) * 0x10000; }

// The lines a job prints for the bytes, computed here by the libraries.
std::string checksum_lines(const Bytes &bytes) {
    char crc[16];
    // crc32() with Z_NULL returns the start value that the second call continues from. The width
    // of 08 keeps leading zeros, so the sum has eight digits whatever its value.
    std::snprintf(crc, sizeof crc, "%08lx", crc32(crc32(0L, Z_NULL, 0), bytes.data(), uInt(bytes.size())));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string sha;
    // SHA-256 yields 32 bytes, hence 64 digits; the log test cuts out exactly that many.
    for (unsigned int i = 0; i < length; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        sha += two;
    }
    // Both lines with their newlines form one string, so a search for it also proves that they
    // stand together and in this order.
    return std::string("crc32: ") + crc + "\nsha256: " + sha + "\n";
}

Bytes bytes_of(const std::vector<uint16_t> &words) {
    Bytes b;
    test_images::append_words(&b, words);
    return b;
}

// A flash that holds former words no image has.
class BenchFeatures : public ::testing::Test {
  protected:
    // Each test gets its own fixture, and with it a new folder and flash file, so a test may
    // change the flash freely. If the ASSERT fails, GoogleTest does not run the test body.
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        write_bytes(flash, flash_bytes(former_word));
    }
    std::string cable(const std::string &flash_file) const { return "sim:" + flash_file; }
    // The cable and --quiet go in front, so args may start with a global option or with the
    // command. Standard input is /dev/null unless a test names a file, so no job can wait for a
    // keyboard.
    RunResult run(std::vector<std::string> args, const std::string &stdin_path = "/dev/null") const {
        args.insert(args.begin(), {"--cable", cable(flash), "--quiet"});
        return run_flashbox(args, stdin_path);
    }
    std::string file(const std::string &name) const { return dir.file(name); }
    Bytes flash_now() const { return file_bytes(flash); }
    // An image file of count test words at sector n.
    std::string image_at(int n, uint32_t count, const std::string &name = "img.bin") const {
        // The header takes a length in bytes, hence 2 * count. Image word i belongs at flash word
        // n * SECTOR_WORDS + i. A second call with the same name replaces the file.
        write_bytes(file(name), test_images::image_bytes(cpu_of(n), 2 * count, image_words(count)));
        return file(name);
    }

    // Must stay declared before flash: members are initialised in the order of declaration, and
    // flash takes its path from dir.
    TempDir dir;
    std::string flash = dir.file("flash.bin");
};

// ---- Checksums -----------------------------------------------------------

// Each job prints the sums of the words it read or wrote, high byte first
// (an image's header is not data); computed here over the expected bytes.
struct ChecksumCase {
    const char *name;
    std::vector<std::string> args; // IMG: a 1.5-sector test image at sector 5
    bool program_first;            // the image is in the flash before the job
    Bytes expected;                // the bytes the sums are of
};

// BenchFeatures is already a GoogleTest fixture, so only the parameter interface is added to it.
class Checksums : public BenchFeatures, public ::testing::WithParamInterface<ChecksumCase> {};

// 0xC000 words: at sector 5 the image fills that sector and the first half of sector 6, so the
// sums must stop in the middle of a block.
const uint32_t IMAGE_WORDS = 3 * SECTOR_WORDS / 2;

TEST_P(Checksums, AreThoseOfTheWordsConcerned) {
    const ChecksumCase &c = GetParam();
    const std::string img = image_at(5, IMAGE_WORDS);
    // Verify can end with 0 only if the flash holds the image, so the tool itself programs it
    // first.
    if (c.program_first) {
        ASSERT_EQ(run({"program", img}).status, 0);
    }
    std::vector<std::string> args = c.args;
    // The cases are built before any fixture exists, when the folder's path is not yet known; the
    // placeholders get their paths here.
    for (std::string &a : args) {
        if (a == "IMG") a = img;
        if (a == "OUT") a = file("out.bin");
    }
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(checksum_lines(c.expected)), std::string::npos) << r.out;
}

Bytes whole_former_flash() { return flash_bytes(former_word); }

// In read_image, BFC30000 is sector 3, thus word 0x18000, and 0x2468 bytes are 0x1234 words. That
// read has no --raw, so its file gets a header which the sums must leave out.
INSTANTIATE_TEST_SUITE_P(
    Jobs, Checksums,
    ::testing::Values(
        ChecksumCase{"read_image", {"read", "OUT", "--address", "BFC30000", "--length", "0x2468"}, false,
                     word_bytes(former_word, 3 * SECTOR_WORDS, 0x2468 / 2)},
        ChecksumCase{"read_raw_whole_flash", {"read", "OUT", "--raw"}, false, whole_former_flash()},
        ChecksumCase{"program", {"program", "IMG"}, false, bytes_of(image_words(IMAGE_WORDS))},
        ChecksumCase{"verify", {"verify", "IMG"}, true, bytes_of(image_words(IMAGE_WORDS))},
        ChecksumCase{"info_whole_flash", {"info", "--checksum"}, false, whole_former_flash()}),
    [](const auto &info) { return std::string(info.param.name); });

// The sums of a dump equal sha256sum's of the file itself.
TEST_F(BenchFeatures, ReadChecksumMatchesTheFileItWrote) {
    // --raw is needed here: a header in the file would be part of sha256sum's input but not of the
    // job's sum.
    RunResult r = run({"read", file("dump.raw"), "--raw", "--address", "BFC70000", "--length", "0x10000"});
    ASSERT_EQ(r.status, 0) << r.err;
    RunResult sum = run_program({"sha256sum", file("dump.raw")});
    ASSERT_EQ(sum.status, 0);
    // sha256sum prints the 64 digits first and the file's name after them, so the name is cut off.
    EXPECT_NE(r.out.find("sha256: " + sum.out.substr(0, 64) + "\n"), std::string::npos) << r.out << sum.out;
}

// ---- Standard input and output as FILE -------------------------------------

TEST_F(BenchFeatures, ProgramAndVerifyFromStandardInput) {
    // One sector and seven words: the image fills sector 2 and runs just into sector 3, so the
    // input is longer than a single block.
    const std::string img = image_at(2, SECTOR_WORDS + 7);
    RunResult p = run({"program", "-"}, img);
    ASSERT_EQ(p.status, 0) << p.err;
    const Bytes now = flash_now();
    // The flash file is checked directly, so this result does not depend on the tool's own verify
    // below.
    for (uint32_t i = 0; i < SECTOR_WORDS + 7; ++i)
        ASSERT_EQ(word_at(now, 2 * SECTOR_WORDS + i), image_word(i)) << i;
    RunResult v = run({"verify", "-"}, img);
    EXPECT_EQ(v.status, 0) << v.err;
    // The message names the image as it was given on the command line, here "-".
    EXPECT_NE(v.out.find("la flash contiene la imagen -"), std::string::npos) << v.out;
}

// read - writes the words alone on standard output; every message, the
// result line and the sums included, goes to standard error.
TEST_F(BenchFeatures, ReadToStandardOutputCarriesOnlyTheData) {
    // 0x1000 bytes are 0x800 words, and BFC40000 is the start of sector 4.
    RunResult r = run({"read", "-", "--raw", "--address", "BFC40000", "--length", "0x1000"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes expected = word_bytes(former_word, 4 * SECTOR_WORDS, 0x800);
    // The whole output is compared, not searched, so a single stray byte of a message would fail
    // the test.
    EXPECT_EQ(r.out, std::string(expected.begin(), expected.end()));
    EXPECT_NE(r.err.find("leido: -, 0x1000 bytes desde BFC40000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(checksum_lines(expected)), std::string::npos) << r.err;

    // Without --raw the header comes first in the stream: the address of sector 4 and a length of
    // 8 bytes, then the four words.
    RunResult with_header = run({"read", "-", "--address", "BFC40000", "--length", "8"});
    ASSERT_EQ(with_header.status, 0);
    Bytes image = test_images::image_header(cpu_of(4), 8);
    Bytes words = word_bytes(former_word, 4 * SECTOR_WORDS, 4);
    image.insert(image.end(), words.begin(), words.end());
    EXPECT_EQ(with_header.out, std::string(image.begin(), image.end()));
}

// Refused before anything is erased: an empty or unreadable standard input,
// and "-" for two files of one job.
struct StreamRefusal {
    const char *name;
    std::vector<std::string> args;
    // The file opened as standard input. FOLDER is replaced when the test runs, since the path of
    // the folder is not known here.
    const char *stdin_path; // FOLDER: the test's folder
    // 1 where the input turns out to be unusable, 2 where the command line itself is wrong.
    int status;
    // A part of the message that standard error must contain, so that a refusal for another reason
    // does not pass.
    const char *named;
};

class StandardStreamRefusal : public BenchFeatures, public ::testing::WithParamInterface<StreamRefusal> {};

TEST_P(StandardStreamRefusal, TouchesNothing) {
    const StreamRefusal &c = GetParam();
    std::vector<std::string> args = c.args;
    for (std::string &a : args)
        if (a == "IMG") a = image_at(3, 0x100);
    // A folder can be opened for reading, but a read from it fails, which gives an input that
    // breaks after a good open.
    RunResult r = run(args, std::string(c.stdin_path) == "FOLDER" ? dir.path() : c.stdin_path);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    // The two numbers are the first and last word that may have changed. From 1 to 0 is an empty
    // range, so every word must be as SetUp wrote it.
    expect_untouched_outside(flash_now(), 1, 0);
    // Had "-" been taken as an ordinary file name, the backup or the SVF output would have left
    // such a file in the working folder.
    EXPECT_FALSE(std::filesystem::exists("-")) << "no file named -";
}

// The last case gives svf a proper image, so the only thing left to refuse is its output "-".
INSTANTIATE_TEST_SUITE_P(
    Cases, StandardStreamRefusal,
    ::testing::Values(StreamRefusal{"empty_input", {"program", "-"}, "/dev/null", 1, "no es una imagen"},
                      StreamRefusal{"empty_raw_input", {"program", "-", "--raw"}, "/dev/null", 1, "vacio"},
                      StreamRefusal{"unreadable_input", {"program", "-"}, "FOLDER", 1,
                                    "no se puede leer la entrada estandar"},
                      StreamRefusal{"backup_and_image_both", {"program", "-", "--backup", "-"}, "/dev/null", 2,
                                    "solo puede ser uno"},
                      StreamRefusal{"svf_image_and_output_both", {"svf", "program", "-", "-"}, "/dev/null", 2,
                                    "solo puede ser uno"},
                      StreamRefusal{"svf_output", {"svf", "program", "IMG", "-"}, "/dev/null", 2, "no -"}),
    [](const auto &info) { return std::string(info.param.name); });

// Nobody types an image, and flash words are no text for a screen: "-" on
// a terminal is refused before the flash is touched.
TEST_F(BenchFeatures, StandardStreamsOnATerminalAreRefused) {
    const std::string img = image_at(3, 0x100);
    struct Case {
        std::vector<std::string> args;
        // 0 for the commands that take their image from standard input, 1 for read, which would
        // send flash words to the screen.
        int terminal_fd; // which standard stream is the terminal
        const char *named;
    };
    const Case cases[] = {
        {{"program", "-"}, 0, "la imagen - es la entrada estandar y esta es un terminal"},
        {{"verify", "-"}, 0, "es un terminal"},
        {{"read", "-", "--raw", "--length", "100"}, 1, "la salida estandar es un terminal"},
    };
    for (const Case &c : cases) {
        Pty pty;
        // The command line is put together here because run() connects standard input to a file
        // and cannot offer a terminal.
        std::vector<std::string> owned{FLASHBOX_BINARY, "--cable", cable(flash), "--quiet"};
        owned.insert(owned.end(), c.args.begin(), c.args.end());
        int out = -1;
        // This runs in the child. The pointers in argv lead into owned, which the child has as its
        // own copy, and execv needs the null at the end. Only the stream under test is put on the
        // terminal. execv returns only when it fails; the 127 then differs from the expected 1 and
        // fails the test.
        pid_t pid = fork_in_session(&pty, false, &out, [&] {
            std::vector<char *> argv;
            for (auto &a : owned) argv.push_back(a.data());
            argv.push_back(nullptr);
            dup2(pty.slave, c.terminal_fd);
            execv(argv[0], argv.data());
            return 127;
        });
        // The output is read to its end before the wait; a child with more to write than its
        // channel holds would otherwise never exit.
        std::string text = drain(out);
        EXPECT_EQ(wait_child(pid), 1) << c.args[0] << text;
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
    }
    expect_untouched_outside(flash_now(), 1, 0);
}

// ---- The job log -------------------------------------------------------------

std::vector<std::string> lines_of(const std::string &path) {
    // Splits a log into lines. Text after the last newline gets a marker: "a\nb" gives "a" and
    // "b<no newline>". A log line cut short therefore no longer ends in '}' and fails the checks
    // on it. An empty file gives no lines.
    Bytes b = file_bytes(path);
    std::vector<std::string> lines;
    std::string text(b.begin(), b.end());
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no newline>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Returns the value as it stands in the JSON, quotes and brackets included: 3 for "status":3 and
// "info" with its quotes for a string. This is a search, not a parser: a string ends at the next
// quote and an array at the next ']', so it does not suit values that contain those signs.
std::string field(const std::string &line, const std::string &name) {
    size_t at = line.find("\"" + name + "\":");
    if (at == std::string::npos) return "<missing>";
    // Skips the name, its two quotes and the colon.
    at += name.size() + 3;
    size_t end = line[at] == '"' ? line.find('"', at + 1) + 1 : line[at] == '[' ? line.find(']', at) + 1
                                                                                : line.find_first_of(",}", at);
    return line.substr(at, end - at);
}

TEST_F(BenchFeatures, OneLinePerJobWithWhatItFoundAndDid) {
    const std::string log = file("jobs.log");
    const std::string img = image_at(5, IMAGE_WORDS);
    RunResult p = run({"--log", log, "program", img});
    ASSERT_EQ(p.status, 0) << p.err;
    Bytes changed = flash_now();
    // Flips one bit in word 3 of sector 6; a word takes two bytes in the file. Sector 6 holds the
    // second part of the image, so the word lies inside it and the verify must end with 3.
    changed[2 * (6 * SECTOR_WORDS + 3)] ^= 0x01;
    write_bytes(flash, changed);
    // Here --log stands after the command and is joined by '='; both places and both forms must
    // work.
    RunResult v = run({"verify", img, "--log=" + log});
    ASSERT_EQ(v.status, 3) << v.err;
    // Goes past run() because the cable needs an extra option. With this idcode the job fails
    // before a part is known, so its log line must show the idcode, a null part and no blocks.
    RunResult bad = run_flashbox({"--cable", cable(flash) + ",idcode=12345679", "--log", log, "erase", "all"});
    ASSERT_EQ(bad.status, 1);
    RunResult info = run({"--log", log, "info"});
    ASSERT_EQ(info.status, 0) << info.err;

    std::vector<std::string> lines = lines_of(log);
    // Four jobs, four lines: the verify that found a difference and the erase that failed are
    // logged as well.
    ASSERT_EQ(lines.size(), 4u);
    const std::string sums = checksum_lines(bytes_of(image_words(IMAGE_WORDS)));
    // The digits start after the seven characters of "crc32: ". The quotes are added because
    // field() leaves them on.
    const std::string crc = "\"" + sums.substr(7, 8) + "\"";
    const std::string sha = "\"" + sums.substr(sums.find("sha256: ") + 8, 64) + "\"";
    struct Expected {
        // The rows follow the order in which the jobs ran, since each job appends its line.
        const char *command, *arguments, *idcode, *part, *blocks, *status;
        bool image;
    };
    const std::string img_json = "\"" + img + "\"";
    const Expected expected[] = {
        {"\"program\"", "", "\"6139D06D\"", "\"0001:22DA\"", "[5,6]", "0", true},
        {"\"verify\"", "", "\"6139D06D\"", "\"0001:22DA\"", "[5,6]", "3", true},
        {"\"erase\"", "[\"all\"]", "\"12345679\"", "null", "[]", "1", false},
        {"\"info\"", "", "\"6139D06D\"", "\"0001:22DA\"", "[]", "0", false},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        const Expected &e = expected[i];
        SCOPED_TRACE(l);
        EXPECT_EQ(l.front(), '{');
        EXPECT_EQ(l.back(), '}');
        EXPECT_EQ(field(l, "command"), e.command);
        // An empty string means not compared here. The two jobs with the image's path are checked
        // after the loop, and info's arguments are left open.
        if (*e.arguments) {
            EXPECT_EQ(field(l, "arguments"), e.arguments);
        }
        EXPECT_EQ(field(l, "cable"), "\"" + cable(flash) + (i == 2 ? ",idcode=12345679" : "") + "\"");
        EXPECT_EQ(field(l, "idcode"), e.idcode);
        EXPECT_EQ(field(l, "part"), e.part);
        // Only jobs that were given an image have its sums; for the others the field is present
        // and null.
        EXPECT_EQ(field(l, "image_crc32"), e.image ? crc : "null");
        EXPECT_EQ(field(l, "image_sha256"), e.image ? sha : "null");
        EXPECT_EQ(field(l, "blocks_done"), e.blocks);
        EXPECT_EQ(field(l, "status"), e.status);
        // The time has 20 characters, and field() keeps the two quotes.
        EXPECT_EQ(field(l, "start").size(), 22u) << "\"YYYY-MM-DDTHH:MM:SSZ\"";
        // The duration differs from run to run, so only its presence can be checked.
        EXPECT_NE(field(l, "seconds"), "<missing>");
    }
    EXPECT_EQ(field(lines[0], "arguments"), "[" + img_json + "]");
    EXPECT_EQ(field(lines[1], "arguments"), "[" + img_json + "]") << "--log is the tool's, not the job's";
}

// Jobs that run at once append whole lines, one after another.
TEST_F(BenchFeatures, ParallelJobsDoNotInterleave) {
    const std::string log = file("shop.log");
    constexpr int JOBS = 8;
    std::vector<std::thread> jobs;
    // Each thread writes only its own element, so no lock is needed; -1 marks a job that never
    // stored a status.
    std::vector<int> status(JOBS, -1);
    for (int j = 0; j < JOBS; ++j) {
        // j is captured by value because the loop goes on changing it while threads run. The rest
        // is captured by reference and outlives the threads, which are joined below.
        jobs.emplace_back([&, j] {
            // Long arguments make long lines, which a torn write would show.
            std::string name = file("receiver-" + std::to_string(j) + std::string(200, 'x') + ".bin");
            // Each job has a flash file of its own, so the log is the one file they share. None of
            // these files exists beforehand, and info is still expected to end with 0.
            status[j] = run_flashbox({"--cable", cable(name), "--quiet", "--log", log, "info"}).status;
        });
    }
    // All jobs must have ended before the statuses and the log are read.
    for (std::thread &t : jobs) t.join();
    for (int j = 0; j < JOBS; ++j) EXPECT_EQ(status[j], 0) << j;
    std::vector<std::string> lines = lines_of(log);
    ASSERT_EQ(lines.size(), size_t(JOBS));
    std::vector<int> seen(JOBS, 0);
    for (const std::string &l : lines) {
        ASSERT_EQ(l.front(), '{') << l;
        ASSERT_EQ(l.back(), '}') << l;
        // Two jobs merged into one line could still begin with '{' and end with '}', but the key
        // would then appear twice.
        EXPECT_EQ(count_of(l, "\"command\":"), 1u) << l;
        for (int j = 0; j < JOBS; ++j)
            if (l.find("receiver-" + std::to_string(j) + "x") != std::string::npos) ++seen[j];
    }
    // Each job must be found exactly once: 0 would be a lost line and 2 a repeated one. The 'x'
    // after the number in the search keeps receiver-1 from matching receiver-10, should JOBS grow.
    for (int j = 0; j < JOBS; ++j) EXPECT_EQ(seen[j], 1) << j;
}

// A log that cannot be opened ends the job with status 1 before it starts;
// one whose line cannot be written at the end (a full disk, here /dev/full)
// makes a job that ended 0 end 1, and a job that failed keeps its own
// status.
TEST_F(BenchFeatures, AnUnwritableLogNeverHidesTheJobsStatus) {
    const std::string log = file("no-such-folder/jobs.log");
    RunResult ok = run({"--log", log, "info"});
    EXPECT_EQ(ok.status, 1);
    EXPECT_NE(ok.err.find("no se puede escribir el registro " + log), std::string::npos) << ok.err;
    // This image is never programmed, so a verify that really ran would end with 3. That tells the
    // two cases apart: 1 with a log that cannot be opened, 3 with /dev/full.
    const std::string img = image_at(5, 0x100);
    Bytes changed = flash_now();
    write_bytes(flash, changed);
    RunResult differs = run({"--log", log, "verify", img});
    EXPECT_EQ(differs.status, 1) << "refused before the job";
    EXPECT_NE(differs.err.find("no se puede escribir el registro"), std::string::npos) << differs.err;
    // A folder exists but cannot be opened for writing, so this too is refused.
    RunResult folder = run({"--log", dir.path(), "info"});
    EXPECT_EQ(folder.status, 1);

    // /dev/full opens normally and fails each write with "no space left", so the error shows only
    // when the line is written, after the job.
    RunResult full_ok = run({"--log", "/dev/full", "info"});
    EXPECT_EQ(full_ok.status, 1);
    EXPECT_NE(full_ok.err.find("no se puede escribir el registro /dev/full"), std::string::npos) << full_ok.err;
    RunResult full_differs = run({"--log", "/dev/full", "verify", img});
    EXPECT_EQ(full_differs.status, 3);
    EXPECT_NE(full_differs.err.find("no se puede escribir el registro /dev/full"), std::string::npos)
        << full_differs.err;
}

TEST_F(BenchFeatures, TheLogMayNotBeAnotherFileOfTheJob) {
    const std::string img = image_at(5, 0x100);
    struct Case {
        std::vector<std::string> args;
    };
    // Each job here would have its log mixed with another of its files (output, image, flash,
    // trace), or names no usable log at all: none for the menu, "-" and an empty name.
    const Case cases[] = {
        {{"--log", file("out.bin"), "read", file("out.bin")}},
        {{"--log", img, "verify", img}},
        {{"--log", flash, "info"}},
        {{"--log", file("t.vcd"), "--trace", file("t.vcd"), "info"}},
        {{"--log", file("jobs.log")}}, // the menu keeps no log
        {{"--log", "-", "info"}},
        {{"--log=", "info"}},
    };
    for (const Case &c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[1] << r.err;
    }
    // Matters most for the case that names the flash file as the log: one appended line would
    // change the simulated flash.
    expect_untouched_outside(flash_now(), 1, 0);
}

// A file name with quotes, backslashes and control characters stays one
// JSON string.
TEST_F(BenchFeatures, LoggedNamesAreEscaped) {
    // The literal is split after \x01 because a hex escape takes in all hex digits that follow,
    // and 'f' is one.
    const std::string odd = "a\"b\\c\nd\te\x01" "f";
    const std::string log = file("jobs.log");
    RunResult r = run({"--log", log, "verify", odd});
    // No file has this name, so verify fails, but the job must still leave its line in the log.
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines = lines_of(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"arguments\":[\"a\\\"b\\\\c\\nd\\te\\u0001f\"]"), std::string::npos) << lines[0];
}

// text is a std::string and not a char pointer because one case contains a zero byte.
struct Escape {
    std::string text, json;
};

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsUtf8) {
    const Escape cases[] = {
        {"plain name.bin", "\"plain name.bin\""},
        {"\"", "\"\\\"\""},
        {"\\", "\"\\\\\""},
        {"\r\n\t\b\f", "\"\\r\\n\\t\\b\\f\""},
        {std::string("\x00\x1f\x7f", 3), "\"\\u0000\\u001f\\u007f\""},
        {"espa\xc3\xb1" "a", "\"espa\xc3\xb1" "a\""},
        {"\xe2\x82\xac", "\"\xe2\x82\xac\""},
        {"\xff", "\"\\ufffd\""},
        {"\xc3", "\"\\ufffd\""},           // cut short
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""}, // overlong '/'
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""}, // a UTF-16 surrogate
    };
    for (const Escape &c : cases) EXPECT_EQ(json_string(c.text), c.json);
}

// ---- --sectors and --keep ------------------------------------------------------

// A full-image reflash keeps the receiver's settings in the kept block; the
// blocks programmed hold the image.
TEST_F(BenchFeatures, KeepLeavesTheSettingsBlockAsItWas) {
    // An image up to the flash's end, its last sector the one kept.
    const uint32_t first = 12 * SECTOR_WORDS;
    // From sector 12 to the end of the flash are four sectors, 12 to 15.
    const std::string img = image_at(12, FLASH_WORDS - first);
    RunResult r = run({"program", img, "--keep", "15", "--verify", "spot"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The newline right after 14 is part of the search, so a list that went on with 15 would not
    // match.
    EXPECT_NE(r.out.find("bloques 12, 13, 14\n"), std::string::npos) << r.out;
    const Bytes now = flash_now();
    for (uint32_t w = first; w < 15 * SECTOR_WORDS; ++w) ASSERT_EQ(word_at(now, w), image_word(w - first)) << w;
    // The allowed range ends with the last word of sector 14, so sector 15 must still hold its
    // former words.
    expect_untouched_outside(now, first, 15 * SECTOR_WORDS - 1);
    // The sums cover the three programmed sectors, not the whole image file.
    EXPECT_NE(r.out.find(checksum_lines(bytes_of(image_words(15 * SECTOR_WORDS - first)))), std::string::npos);

    // With the same choice verify skips sector 15 and agrees; without it that sector differs from
    // the image, hence 3.
    EXPECT_EQ(run({"verify", img, "--keep", "15"}).status, 0);
    EXPECT_EQ(run({"verify", img}).status, 3);
}

TEST_F(BenchFeatures, SectorsTouchOnlyTheListedBlocks) {
    // Six sectors from sector 2 on, so the image covers 2 to 7.
    const std::string img = image_at(2, 6 * SECTOR_WORDS);
    // The blocks are given out of order on purpose: the report must list them as 3, 6.
    RunResult r = run({"program", img, "--sectors", "6,3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("bloques 3, 6, verificado\n"), std::string::npos) << r.out;
    const Bytes now = flash_now();
    // The image begins at sector 2, so sector n holds its part n - 2: sector 3 starts with image
    // word 0x8000.
    for (int n : {3, 6})
        for (uint32_t i = 0; i < SECTOR_WORDS; ++i)
            ASSERT_EQ(word_at(now, n * SECTOR_WORDS + i), image_word((n - 2) * SECTOR_WORDS + i));
    // Two separate blocks do not fit the single range of expect_untouched_outside(), so the rest
    // of the flash is compared here.
    for (uint32_t w = 0; w < FLASH_WORDS; ++w) {
        if (w / SECTOR_WORDS != 3 && w / SECTOR_WORDS != 6) {
            ASSERT_EQ(word_at(now, w), former_word(w)) << w;
        }
    }

    struct Check {
        std::vector<std::string> blocks;
        int status;
    };
    // Only 3 and 6 now hold the image. Keeping 2, 4, 5 and 7 leaves just those two and ends with
    // 0; keeping only 7 still compares 2, 4 and 5 and ends with 3.
    const Check checks[] = {{{"--sectors", "3"}, 0}, {{"--sectors", "3,6"}, 0}, {{"--sectors", "4"}, 3},
                            {{"--keep", "2,4,5,7"}, 0}, {{"--keep", "7"}, 3}};
    for (const Check &c : checks) {
        RunResult v = run({"verify", img, c.blocks[0], c.blocks[1]});
        EXPECT_EQ(v.status, c.status) << c.blocks[0] << " " << c.blocks[1] << v.out;
    }
}

struct BlockRefusal {
    const char *name;
    std::vector<std::string> args; // IMG: a two-sector image at sector 5
    // The part of the message that points at the mistake: a block number, the rule broken, or the
    // list quoted as typed.
    const char *named;
};

class BlockChoiceRefusal : public BenchFeatures, public ::testing::WithParamInterface<BlockRefusal> {};

TEST_P(BlockChoiceRefusal, IsAUsageErrorThatTouchesNothing) {
    const BlockRefusal &c = GetParam();
    // The image fills exactly sectors 5 and 6. So keeping both leaves nothing to program, and
    // sector 4 exists in the flash but not in the image.
    const std::string img = image_at(5, 2 * SECTOR_WORDS);
    std::vector<std::string> args = c.args;
    for (std::string &a : args)
        if (a == "IMG") a = img;
    RunResult r = run(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    expect_untouched_outside(flash_now(), 1, 0);
}

// The flash has blocks 0 to 15, which makes 16 the first number that must be refused. The sign,
// the blank and the empty item must be rejected as text, not read as some number.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockChoiceRefusal,
    ::testing::Values(BlockRefusal{"keep_a_block_that_does_not_exist", {"program", "IMG", "--keep", "16"}, "16 no existe"},
                      BlockRefusal{"sectors_a_block_that_does_not_exist", {"verify", "IMG", "--sectors", "5,99"},
                                   "99 no existe"},
                      BlockRefusal{"sectors_and_keep", {"program", "IMG", "--sectors", "5", "--keep", "6"},
                                   "no van juntos"},
                      BlockRefusal{"sectors_twice", {"program", "IMG", "--sectors", "5", "--sectors", "6"},
                                   "no van juntos"},
                      BlockRefusal{"keep_leaves_nothing", {"program", "IMG", "--keep", "6,5"}, "no queda nada"},
                      BlockRefusal{"sectors_outside_the_image", {"program", "IMG", "--sectors", "4"},
                                   "no esta en la imagen"},
                      BlockRefusal{"empty_item", {"program", "IMG", "--sectors", "5,,6"}, "'5,,6'"},
                      BlockRefusal{"sign", {"program", "IMG", "--keep", "-1"}, "'-1'"},
                      BlockRefusal{"blank", {"program", "IMG", "--keep", " 5"}, "' 5'"},
                      // read takes blocks in place of an address and a length, not with them.
                      BlockRefusal{"read_with_a_length", {"read", "IMG", "--sectors", "5", "--length", "64k"},
                                   "no las dos cosas"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
