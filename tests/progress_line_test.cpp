// The parts of a job's progress line: a percent that never passes 100, times
// as M:SS and from an hour on as H:MM:SS, and no remaining time worked out
// from a sample too small to say anything (the first words after an erase
// would promise days); then the whole line as a log gets it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cable/cable.h"
#include "host/clock.h"
#include "jobs/progress_line.h"
#include "tests/test_support.h"

namespace {

struct Percent {
    uint64_t done, total;
    unsigned shown;
};

class ProgressPercent : public ::testing::TestWithParam<Percent> {};

TEST_P(ProgressPercent, IsTheWholeShareDoneNeverAboveOneHundred) {
    EXPECT_EQ(progress_percent(GetParam().done, GetParam().total), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Shares, ProgressPercent,
                         ::testing::Values(Percent{0, 1000, 0}, Percent{999, 1000, 99}, Percent{1000, 1000, 100},
                                           Percent{1140, 1000, 100}, Percent{15940, 1000, 100},
                                           Percent{0, 0, 100}, Percent{1, 3, 33}));

struct Duration {
    uint64_t seconds;
    const char *shown;
};

class ProgressDuration : public ::testing::TestWithParam<Duration> {};

TEST_P(ProgressDuration, IsMinutesAndSecondsOrHoursFromAnHourOn) {
    EXPECT_EQ(progress_duration(GetParam().seconds), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Times, ProgressDuration,
                         ::testing::Values(Duration{0, "0:00"}, Duration{59, "0:59"}, Duration{61, "1:01"},
                                           Duration{3599, "59:59"}, Duration{3600, "1:00:00"},
                                           Duration{22448, "6:14:08"}, Duration{1048568, "291:16:08"}));

struct Remaining {
    const char *name;
    uint64_t done, total;
    uint32_t elapsed_ms;
    const char *shown;
};

class ProgressRemaining : public ::testing::TestWithParam<Remaining> {};

TEST_P(ProgressRemaining, ComesOnlyFromAMeaningfulSample) {
    const Remaining &c = GetParam();
    EXPECT_EQ(progress_remaining(c.done, c.total, c.elapsed_ms), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ProgressRemaining,
    ::testing::Values(Remaining{"OneWordAfterAnErase", 1, 1048576, 1500, "--:--"},
                      Remaining{"JustUnderATwentieth", 52428, 1048576, 60000, "--:--"},
                      Remaining{"ATwentieth", 52429, 1048576, 60000, "19:00"},
                      Remaining{"AShareButUnderASecond", 500000, 1000000, 999, "--:--"},
                      Remaining{"HalfInOneSecond", 500, 1000, 1000, "0:01"},
                      Remaining{"RoundedUpNeverZeroWhileWordsRemain", 999, 1000, 10000, "0:01"},
                      Remaining{"Done", 1000, 1000, 10, "0:00"},
                      Remaining{"NothingToDo", 0, 0, 0, "0:00"},
                      Remaining{"HoursLeft", 65536, 1048576, 1500000, "6:15:00"}),
    [](const auto &info) { return std::string(info.param.name); });

// The line a log gets when a sector ends, from the tool's clock.
struct Line {
    const char *name;
    uint64_t total, done;
    uint32_t elapsed_ms;
    const char *shown;
};

class ProgressLineInALog : public ::testing::TestWithParam<Line> {
  protected:
    void SetUp() override {
        saved_clock = clock_source;
        saved_simulated = cable_times_simulated;
        cable_times_simulated = false;
        clock.step_ms = 0;
        install_test_clock(clock);
    }
    void TearDown() override {
        clock_source = saved_clock;
        cable_times_simulated = saved_simulated;
    }
    TestClock clock;
    ClockSource saved_clock{};
    bool saved_simulated = false;
};

TEST_P(ProgressLineInALog, SaysPercentRateAndTimes) {
    const Line &c = GetParam();
    clock.now_ms = 5000;
    progress_begin("programa", c.total, false);
    clock.now_ms += c.elapsed_ms;
    ::testing::internal::CaptureStderr();
    progress_sector_done(3, c.done);
    progress_end();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressLineInALog,
    ::testing::Values(
        Line{"Early", 1048576, 1, 1500, "programa: bloque  3   0%       0 palabras/s  0:01 transcurrido  --:-- restante\n"},
        Line{"Halfway", 2000, 1000, 10000, "programa: bloque  3  50%     100 palabras/s  0:10 transcurrido  0:10 restante\n"},
        Line{"MoreThanPlanned", 1000, 1140, 2000,
             "programa: bloque  3 100%     570 palabras/s  0:02 transcurrido  0:00 restante\n"},
        Line{"AnHourIn", 3000000, 1000000, 3600000,
             "programa: bloque  3  33%     277 palabras/s  1:00:00 transcurrido  2:00:00 restante\n"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
