// Progress in a log (standard error on a pipe): one line per sector for
// every job, the last sector too when the job ends inside it; on the
// simulated receiver its times are labelled as simulated, on a cable with
// wall-clock time they are not; a fully verified programming says so.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/receiver_sim_process.h"
#include "tests/support/lines_of.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"

namespace {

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

INSTANTIATE_TEST_SUITE_P(
    Jobs, ProgressInALog,
    ::testing::Values(
        JobLog{"Verify", {"verify", "IMG"},
               {"verificacion: bloque  5  40%", "verificacion: bloque  6  80%", "verificacion: bloque  7 100%"}},
        JobLog{"Program", {"program", "IMG"}, {"programa: bloque  5 ", "programa: bloque  6 ", "programa: bloque  7 100%"}},
        JobLog{"ReadEndingInsideASector", {"read", "COPY", "--length", "0x18000"},
               {"lectura: bloque  0  66%", "lectura: bloque  1 100%"}},
        JobLog{"Erase", {"erase", "4,9"}, {"borrado: bloque  4  50%", "borrado: bloque  9 100%"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptProgress, OnlyAFullVerificationIsReportedAsVerified) {
    RunResult full = run({"--quiet", "program", "IMG"});
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(result_line(full.out), "programado: " + dir.file("img.bin") + " en los bloques 5, 6, 7, verificado\n");
    for (const char *mode : {"spot", "none"}) {
        RunResult r = run({"--quiet", "program", "IMG", "--verify", mode});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(result_line(r.out), "programado: " + dir.file("img.bin") + " en los bloques 5, 6, 7\n") << mode;
    }
}

// The percent counts the words a job really does: the words a partly
// covered block keeps (read first, then programmed back), a word programmed
// a second time. On a terminal, where the line is redrawn as the job goes,
// it never passes 100, never goes back, and reaches 100 only as the job
// ends (its last redraw and its last sector's line), for images that end
// inside a block or are smaller than one, on a flash full of data.
struct WorkFound {
    const char *name;
    uint32_t cpu_address;
    uint32_t words;
    std::vector<std::string> options; // of program
    std::string cable_options;        // of the simulated receiver
    int last_sector;
};

void PrintTo(const WorkFound &c, std::ostream *os) { *os << c.name; }

class PercentOfTheWorkDone : public ScriptProgress, public ::testing::WithParamInterface<WorkFound> {};

// Everything the child writes on the terminal until it ends; its status.
int run_on_terminal(Pty *pty, const std::vector<std::string> &args, std::string *text) {
    std::vector<std::string> owned{FLASHBOX_BINARY};
    owned.insert(owned.end(), args.begin(), args.end());
    int out = -1;
    pid_t pid = fork_in_session(pty, false, &out, [&] {
        std::vector<char *> argv;
        for (auto &a : owned) argv.push_back(a.data());
        argv.push_back(nullptr);
        dup2(pty->slave, STDERR_FILENO);
        execv(argv[0], argv.data());
        return 127;
    });
    // Read as it comes: a terminal holds only a few kilobytes unread.
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    for (;;) {
        *text += read_available(pty->master, 50);
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) == pid) {
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : KILLED_BY_SIGNAL + WTERMSIG(raw);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            break;
        }
    }
    *text += read_available(pty->master, 100);
    drain(out, 20000);
    close(out);
    return status;
}

TEST_P(PercentOfTheWorkDone, NeverPassesOneHundredAndReachesItAtTheEnd) {
    const WorkFound &c = GetParam();
    std::vector<uint8_t> held(1u << 20);
    // Data, and every fifth word erased: those the job need not program back.
    for (size_t i = 0; i < held.size(); ++i) held[i] = i / 2 % 5 == 0 ? 0xFF : uint8_t(i * 13 + 5);
    write_bytes(dir.file("flash.bin"), held);
    std::vector<uint16_t> words(c.words);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = test_words::image_word(i);
    write_bytes(dir.file("part.bin"), test_images::image_bytes(c.cpu_address, 2 * c.words, words));
    std::vector<std::string> args{"--cable", "sim:" + dir.file("flash.bin") + c.cable_options, "program",
                                  dir.file("part.bin")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Pty pty;
    std::string text;
    ASSERT_EQ(run_on_terminal(&pty, args, &text), 0) << text;
    std::vector<unsigned> percents;
    std::string last;
    for (size_t at = 0; (at = text.find("programa: bloque ", at)) != std::string::npos; ++at) {
        const size_t sign = text.find('%', at);
        ASSERT_NE(sign, std::string::npos) << text.substr(at);
        percents.push_back(unsigned(std::stoul(text.substr(sign - 3, 3))));
        last = text.substr(at, sign + 1 - at);
    }
    ASSERT_GE(percents.size(), 2u) << text;
    char sector[8];
    std::snprintf(sector, sizeof sector, "%2d", c.last_sector);
    EXPECT_EQ(last, std::string("programa: bloque ") + sector + " 100%");
    for (size_t i = 0; i < percents.size(); ++i) {
        EXPECT_LE(percents[i], 100u) << i;
        if (i > 0) {
            EXPECT_GE(percents[i], percents[i - 1]) << i;
        }
    }
    EXPECT_LE(std::count(percents.begin(), percents.end(), 100u), 2) << "100 only as the job ends";
}

INSTANTIATE_TEST_SUITE_P(
    Images, PercentOfTheWorkDone,
    ::testing::Values(WorkFound{"SmallerThanABlock", 0xBFC40000, 0x800, {"--verify", "none"}, "", 4},
                      WorkFound{"SmallerThanABlockVerified", 0xBFC40000, 0x800, {}, "", 4},
                      WorkFound{"EndingInsideABlock", 0xBFC00000, 0xC000, {}, "", 1},
                      WorkFound{"EndingInsideABlockSkippingUnchanged", 0xBFC00000, 0xC000,
                                {"--skip-unchanged", "--verify", "spot"}, "", 1},
                      WorkFound{"AWordProgrammedTwice", 0xBFC20000, 0x100, {}, ",slow=10077", 2}),
    [](const auto &info) { return std::string(info.param.name); });

// receiver-sim's flash runs on the wall clock: the tool's times are real.
TEST_F(ScriptProgress, ThroughARemoteCableTheTimesAreNotLabelled) {
    ReceiverSimProcess sim(dir.file("remote.bin"));
    ASSERT_NE(sim.port(), 0u) << sim.start_error();
    RunResult r = run_flashbox({"--cable", "remote:127.0.0.1:" + std::to_string(sim.port()), "read",
                                dir.file("copia.bin"), "--length", "0x200"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("lectura: bloque  0 100%", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("simulado"), std::string::npos) << r.err;
}

} // namespace
