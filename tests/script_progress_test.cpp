// Progress in a log (standard error on a pipe): one line per sector for
// every job, the last sector too when the job ends inside it; on the
// simulated receiver its times are labelled as simulated, on a cable with
// wall-clock time they are not; a fully verified programming says so.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/receiver_sim_process.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"

namespace {

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty entry, so "a\nb\n" gives two lines and empty text gives none;
    // the line counts compared below rely on this.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ScriptProgress : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        // Two and a half sectors from sector 5.
        std::vector<uint16_t> words(0x14000);
        for (uint32_t i = 0; i < words.size(); ++i) words[i] = test_words::image_word(i);
        // The header's length is in bytes, twice the word count: 0x14000 words make 0x28000 bytes.
        write_bytes(dir.file("img.bin"), test_images::image_bytes(0xBFC50000, 2 * uint32_t(words.size()), words));
    }
    // Takes its arguments by value because it replaces IMG and COPY in place. The parameter tables
    // need such placeholders: they are built before a fixture, and so its folder, exists.
    RunResult run(std::vector<std::string> args) const {
        for (std::string &a : args)
            if (a == "IMG") a = dir.file("img.bin");
            else if (a == "COPY") a = dir.file("copia.bin");
        args.insert(args.begin(), {"--cable", "sim:" + dir.file("flash.bin")});
        return run_flashbox(args);
    }
    // GoogleTest builds a new fixture for each test, so flash.bin is shared by the runs of one
    // test but not between tests.
    TempDir dir;
};

struct JobLog {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> lines; // the start of each progress line, in order
};

void PrintTo(const JobLog &c, std::ostream *os) { *os << c.name; }

// WithParamInterface, not TestWithParam, since ScriptProgress already brings in the Test base.
class ProgressInALog : public ScriptProgress, public ::testing::WithParamInterface<JobLog> {};

TEST_P(ProgressInALog, IsOneLabelledLinePerSector) {
    const JobLog &c = GetParam();
    // A verification passes only if the flash already holds the image. This earlier run has its
    // own result, so its output is not counted below.
    if (c.args[0] == "verify") {
        ASSERT_EQ(run({"--quiet", "program", "IMG"}).status, 0);
    }
    RunResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.err);
    // Fatal on a mismatch, since the loop indexes both vectors with the same i.
    ASSERT_EQ(lines.size(), c.lines.size()) << r.err;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Searching backwards from position 0 can match only there, which makes this a prefix
        // test.
        EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
        const std::string label = " (simulado)";
        // The size test comes first, so the unsigned subtraction cannot wrap on a short line.
        EXPECT_TRUE(lines[i].size() > label.size() && lines[i].compare(lines[i].size() - label.size(), label.size(),
                                                                         label) == 0)
            << lines[i];
    }
}

// Percentages count the job's own bytes, rounded down: one sector of 0x10000 in 0x28000 is 40%,
// and in 0x18000 it is 66%. Erasing two sectors gives 50% after the first.
INSTANTIATE_TEST_SUITE_P(
    Jobs, ProgressInALog,
    ::testing::Values(
        JobLog{"Verify", {"verify", "IMG"},
               {"verificacion: sector  5  40%", "verificacion: sector  6  80%", "verificacion: sector  7 100%"}},
        JobLog{"Program", {"program", "IMG"}, {"programa: sector  5 ", "programa: sector  6 ", "programa: sector  7 100%"}},
        JobLog{"ReadEndingInsideASector", {"read", "COPY", "--length", "0x18000"},
               {"lectura: sector  0  66%", "lectura: sector  1 100%"}},
        JobLog{"Erase", {"erase", "4,9"}, {"borrado: sector  4  50%", "borrado: sector  9 100%"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptProgress, OnlyAFullVerificationIsReportedAsVerified) {
    RunResult full = run({"--quiet", "program", "IMG"});
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(result_line(full.out), "programado: " + dir.file("img.bin") + " en los sectores 5, 6, 7, verificado\n");
    // Both modes still succeed; the exact comparison fails if ", verificado" appears.
    for (const char *mode : {"spot", "none"}) {
        RunResult r = run({"--quiet", "program", "IMG", "--verify", mode});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(result_line(r.out), "programado: " + dir.file("img.bin") + " en los sectores 5, 6, 7\n") << mode;
    }
}

// receiver-sim's flash runs on the wall clock: the tool's times are real.
TEST_F(ScriptProgress, ThroughARemoteCableTheTimesAreNotLabelled) {
    ReceiverSimProcess sim(dir.file("remote.bin"));
    ASSERT_NE(sim.port(), 0u) << sim.start_error();
    // 0x200 bytes stay inside sector 0, so its first line already says 100%.
    RunResult r = run_flashbox({"--cable", "remote:127.0.0.1:" + std::to_string(sim.port()), "read",
                                dir.file("copia.bin"), "--length", "0x200"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("lectura: sector  0 100%", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("simulado"), std::string::npos) << r.err;
}

} // namespace
