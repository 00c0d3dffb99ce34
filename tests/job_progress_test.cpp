// What a job that changes the flash says of itself when it ends early: the
// blocks finished, the one left half done, and the option that goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cable/job_progress.h"

namespace {

struct Step {
    enum Kind { touched, done, kept, kept_back } kind;
    int block;
};

// continue_with is put right before the remaining blocks, so it carries its own trailing space:
// "erase " with 2 and 9 left reads "erase 2,9".
struct ProgressCase {
    const char *name;
    std::vector<int> chosen;
    const char *continue_with;
    std::vector<Step> steps;
    const char *account;
};
void PrintTo(const ProgressCase &c, std::ostream *os) { *os << c.name; }

class JobProgressAccount : public ::testing::TestWithParam<ProgressCase> {
  protected:
    // Progress is kept outside the fixture and reached through free functions, so it is ended here
    // rather than left for the next test in the process.
    void TearDown() override { job_progress_end(); }
};

TEST_P(JobProgressAccount, NamesTheBlocksDoneTheHalfDoneOneAndTheRest) {
    const ProgressCase &c = GetParam();
    // The scope has to outlive both the steps and the reading of the account, which is empty once
    // the scope has closed.
    JobProgressScope scope(c.chosen, c.continue_with);
    for (const Step &s : c.steps) {
        if (s.kind == Step::touched) job_progress_block_touched(s.block);
        else if (s.kind == Step::kept) job_progress_kept_words(s.block, "/img/kept-" + std::to_string(s.block));
        else if (s.kind == Step::kept_back) job_progress_kept_words(s.block, "");
        else job_progress_block_done(s.block);
    }
    EXPECT_EQ(job_progress_account(), c.account);
}

// A block touched but not done still counts as remaining: with 5, 6, 7 chosen, 5 done and 6
// touched, the job goes on with 6,7. A block reported done without a touch counts as finished, and
// with nothing left the continuation is dropped.
INSTANTIATE_TEST_SUITE_P(
    Jobs, JobProgressAccount,
    ::testing::Values(
        ProgressCase{"NothingTouched", {3, 4}, "--blocks ", {}, "; bloques terminados: ninguno; para seguir: --blocks 3,4"},
        ProgressCase{"FirstBlockUnderWay", {1, 2}, "--blocks ", {{Step::touched, 1}},
                     "; bloques terminados: ninguno; bloque 1 a medias; para seguir: --blocks 1,2"},
        ProgressCase{"SecondBlockUnderWay",
                     {5, 6, 7},
                     "--blocks ",
                     {{Step::touched, 5}, {Step::done, 5}, {Step::touched, 6}},
                     "; bloques terminados: 5; bloque 6 a medias; para seguir: --blocks 6,7"},
        ProgressCase{"BetweenBlocks",
                     {0, 1, 2},
                     "--blocks ",
                     {{Step::touched, 0}, {Step::done, 0}, {Step::done, 1}},
                     "; bloques terminados: 0, 1; para seguir: --blocks 2"},
        ProgressCase{"EraseGoesOnWithItsBlocks", {2, 9}, "erase ", {{Step::touched, 2}},
                     "; bloques terminados: ninguno; bloque 2 a medias; para seguir: erase 2,9"},
        ProgressCase{"KeptWordsOfTheBlockUnderWay",
                     {1, 2},
                     "--blocks ",
                     {{Step::touched, 1}, {Step::done, 1}, {Step::kept, 2}, {Step::touched, 2}},
                     "; bloques terminados: 1; bloque 2 a medias; para seguir: --blocks 2; palabras del bloque 2 "
                     "guardadas en /img/kept-2"},
        ProgressCase{"KeptWordsBackInTheFlash",
                     {1, 2},
                     "--blocks ",
                     {{Step::kept, 1}, {Step::touched, 1}, {Step::kept_back, 1}, {Step::done, 1}},
                     "; bloques terminados: 1; para seguir: --blocks 2"},
        ProgressCase{"AllDone",
                     {4},
                     "--blocks ",
                     {{Step::touched, 4}, {Step::done, 4}},
                     "; bloques terminados: 4"}),
    [](const auto &info) { return std::string(info.param.name); });

// The inner braces close the scope before the touch, so a report that arrives after the job must
// leave no trace.
TEST(JobProgress, OutsideAJobSaysNothing) {
    { JobProgressScope scope({1, 2}, "--blocks "); }
    job_progress_block_touched(1);
    EXPECT_FALSE(job_progress_active());
    EXPECT_EQ(job_progress_account(), "");
}

} // namespace
