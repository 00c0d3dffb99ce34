// Programming and erasing on a cable that scans by itself at 30 MHz, where
// every status poll is a round trip and the flash can be outrun: the bus
// cycles the tool asks of the cable, read off the cable's own trace
// (FastScanCable), and what the simulated flash recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "flash/block_commands.h"
#include "console/script_commands.h"
#include "jobs/script_target.h"
#include "tests/fast_scan_cable.h"
#include "tests/sim_fixture.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"

namespace {

constexpr uint32_t CPU_BASE = 0xBFC00000;
constexpr uint64_t TCK_PER_US = 30;

struct Outcome {
    int status;
    std::string err;
};

class FastCable : public SimFixture {
  protected:
    // An image of count words (test_words::image_word) from first_word on.
    std::string image(uint32_t first_word, uint32_t count) {
        std::vector<uint16_t> words(count);
        for (uint32_t i = 0; i < count; ++i) words[i] = test_words::image_word(i);
        const std::string path = dir.file("img" + std::to_string(images++) + ".bin");
        write_bytes(path, test_images::image_bytes(CPU_BASE + 2 * first_word, 2 * count, words));
        return path;
    }
    Outcome run(const std::string &command, const std::vector<std::string> &args) {
        ScriptRequest request;
        std::string error;
        if (!parse_script_command(command, args, true, true, &request, &error)) return Outcome{2, error};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = run_script_command(request);
        ::testing::internal::GetCapturedStdout();
        return Outcome{status, ::testing::internal::GetCapturedStderr()};
    }
    // Index of the first event of this kind at or after from; events.size() when none.
    size_t next(const std::vector<CableEvent> &e, size_t from, CableEvent::Kind kind) const {
        while (from < e.size() && e[from].kind != kind) ++from;
        return from;
    }
    TempDir dir;
    int images = 0;
};

// Write buffer: two 32-word pages into block 1 of the S29GL128P (its 256 us
// typical buffer time, 240 us in the simulated part).
class WriteBufferPolls : public FastCable {
  protected:
    std::string sim_options() const override { return "part=s29gl128p,erase-ms=1"; }
    static constexpr uint32_t BLOCK = 0x10000;
    // For each page's confirm (29 at the block): the events of its polls,
    // up to the next write or a read of another word (the verify's).
    std::vector<std::vector<CableEvent>> after_confirms(const std::vector<CableEvent> &e) const {
        std::vector<std::vector<CableEvent>> pages;
        for (size_t i = 0; i < e.size(); ++i) {
            if (e[i].kind != CableEvent::write || e[i].word_address != BLOCK || e[i].data != 0x29) continue;
            std::vector<CableEvent> page{e[i]};
            int64_t polled = -1;
            for (size_t k = i + 1; k < e.size() && e[k].kind != CableEvent::write; ++k) {
                if (e[k].kind == CableEvent::read) {
                    if (polled < 0) polled = e[k].word_address;
                    if (e[k].word_address != polled) break;
                }
                page.push_back(e[k]);
            }
            pages.push_back(page);
        }
        return pages;
    }
    // Programs the two pages through the fast cable, without a fault; the
    // events after each page's confirm.
    void program_two_pages(std::vector<std::vector<CableEvent>> *pages) {
        const std::string img = image(BLOCK, 64);
        auto cable = std::make_unique<FastScanCable>(false);
        const Outcome r = run("program", {img});
        const std::vector<CableEvent> events = cable->events;
        cable.reset();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(faults(), std::vector<std::string>{});
        *pages = after_confirms(events);
        ASSERT_EQ(pages->size(), 2u);
    }
};

TEST_F(WriteBufferPolls, TheFirstPollComesAfterTheBuffersTypicalTimeAndFindsItDone) {
    std::vector<std::vector<CableEvent>> pages;
    ASSERT_NO_FATAL_FAILURE(program_two_pages(&pages));
    for (const auto &page : pages) {
        const CableEvent &confirm = page[0];
        size_t reads = 0;
        uint64_t first_read = 0;
        for (const CableEvent &ev : page)
            if (ev.kind == CableEvent::read && reads++ == 0) first_read = ev.tck;
        ASSERT_GE(reads, 1u);
        EXPECT_GE(first_read - confirm.tck, 256 * TCK_PER_US) << "the first poll waits the typical time";
        EXPECT_EQ(reads, 1u) << "after its typical time a page is done: one read, one round trip";
    }
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(flash_word(BLOCK + i), test_words::image_word(i)) << i;
}

TEST_F(WriteBufferPolls, PollsAfterTheFirstAreSpacedByIdleClocks) {
    // A table that gives 4 us for the buffer: the first poll finds it busy.
    set_cfi_word(0x20, 0x02);
    std::vector<std::vector<CableEvent>> pages;
    ASSERT_NO_FATAL_FAILURE(program_two_pages(&pages));
    for (const auto &page : pages) {
        int round_trips = 0;
        bool idle_since_flush = true;
        for (const CableEvent &ev : page) {
            if (ev.kind == CableEvent::flush) {
                ++round_trips;
                idle_since_flush = false;
            }
            if (ev.kind == CableEvent::idle) idle_since_flush = true;
            if (ev.kind == CableEvent::read && round_trips > 0) {
                EXPECT_TRUE(idle_since_flush) << "a poll after a round trip comes after idle clocks, at TCK " << ev.tck;
            }
        }
        EXPECT_GT(round_trips, 1) << "the page was still busy at the first poll";
    }
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(flash_word(BLOCK + i), test_words::image_word(i)) << i;
}

// Erase: the polls of a 20 ms erase come after idle clocks of 4 ms each.
class ErasePolls : public FastCable {
  protected:
    std::string sim_options() const override { return "erase-ms=20"; }
};

TEST_F(ErasePolls, EachPollFollowsIdleClocksOfThePollInterval) {
    auto cable = std::make_unique<FastScanCable>(false);
    const Outcome r = run("erase", {"2"});
    const std::vector<CableEvent> events = cable->events;
    cable.reset();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(faults(), std::vector<std::string>{});
    size_t start = 0;
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == CableEvent::write && events[i].data == 0x30) start = i;
    ASSERT_GT(start, 0u);
    // Each poll: the reads sent in one round trip, two of them (the toggle
    // bit), after idle clocks of the interval since the round trip before.
    // (The check that the block reads erased follows, a run of reads from
    // the same first word on, in one round trip.)
    int polls = 0, reads = 0;
    uint64_t idle = 0, idle_before = 0;
    for (size_t i = start + 1; i < events.size() && events[i].kind != CableEvent::write; ++i) {
        const CableEvent &ev = events[i];
        if (ev.kind == CableEvent::read && ev.word_address != events[start].word_address) break;
        if (ev.kind == CableEvent::idle) idle += ev.count;
        if (ev.kind == CableEvent::read && reads++ == 0) idle_before = idle;
        if (ev.kind == CableEvent::flush && reads > 0) {
            EXPECT_EQ(reads, 2) << "poll " << polls;
            EXPECT_GE(idle_before, 4000 * TCK_PER_US) << "before poll " << polls;
            ++polls;
            reads = 0;
            idle = 0;
        }
    }
    EXPECT_GE(polls, 5) << "20 ms of erase at one poll every 4 ms";
}

// Intel: the words of a block go in runs, the status read once a run.
struct IntelCase {
    const char *name;
    bool fast;              // on the fast cable (else sim:'s own bit-level cable)
    uint32_t failing;       // offset in the image of the word whose program fails
};

void PrintTo(const IntelCase &c, std::ostream *os) { *os << c.name; }

class IntelRuns : public FastCable {
  protected:
    static constexpr uint32_t BLOCK = 0x1000; // block 1, 8 KiB
    static constexpr uint32_t WORDS = 600;
};

class IntelRunStatus : public IntelRuns {
  protected:
    std::string sim_options() const override { return "part=28f320b3b,erase-ms=1"; }
};

class IntelRunStatusAtAClock : public IntelRunStatus, public ::testing::WithParamInterface<uint32_t> {};

// At 100 MHz the two scans to the next word's command (7.4 us) are shorter
// than the part's word program: the typical time is clocked between them.
TEST_P(IntelRunStatusAtAClock, ReadsTheStatusOnceARun) {
    const std::string img = image(BLOCK, WORDS);
    auto cable = std::make_unique<FastScanCable>(false, GetParam());
    const Outcome r = run("program", {img});
    const std::vector<CableEvent> e = cable->events;
    cable.reset();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(faults(), std::vector<std::string>{});
    // From the first word program (40) to the read-array command at the end:
    // how many words were programmed before each status read.
    size_t at = 0;
    while (at < e.size() && !(e[at].kind == CableEvent::write && e[at].data == 0x40)) ++at;
    ASSERT_LT(at, e.size());
    std::vector<int> words_before_reads;
    int words = 0;
    for (; at < e.size(); ++at) {
        if (e[at].kind == CableEvent::write && e[at].data == 0xFF) break;
        if (e[at].kind == CableEvent::write && e[at].data == 0x40) ++words;
        if (e[at].kind == CableEvent::read) words_before_reads.push_back(words);
    }
    EXPECT_EQ(words_before_reads, (std::vector<int>{256, 512, 600}));
    for (uint32_t i = 0; i < WORDS; ++i) ASSERT_EQ(flash_word(BLOCK + i), test_words::image_word(i)) << i;
}

INSTANTIATE_TEST_SUITE_P(Clocks, IntelRunStatusAtAClock, ::testing::Values(30u, 100u),
                         [](const auto &info) { return std::to_string(info.param) + "MHz"; });

class IntelFailingWord : public IntelRuns, public ::testing::WithParamInterface<IntelCase> {
  protected:
    std::string sim_options() const override {
        char text[80];
        std::snprintf(text, sizeof text, "part=28f320b3b,erase-ms=1,intel-program-fail=%X", BLOCK + GetParam().failing);
        return text;
    }
};

TEST_P(IntelFailingWord, IsNamedByItsAddress) {
    const std::string img = image(BLOCK, WORDS);
    std::unique_ptr<FastScanCable> cable;
    if (GetParam().fast) cable = std::make_unique<FastScanCable>(false);
    const Outcome r = run("program", {img});
    cable.reset();
    EXPECT_EQ(r.status, 3);
    char said[160];
    std::snprintf(said, sizeof said,
                  "flashbox: la flash no pudo programar la palabra en %08X (bloque 1; registro de estado 90: error de "
                  "programacion); los bloques siguientes no se han tocado\n",
                  CPU_BASE + 2 * (BLOCK + GetParam().failing));
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(faults(), std::vector<std::string>{});
    for (uint32_t i = 0; i < GetParam().failing; ++i)
        ASSERT_EQ(flash_word(BLOCK + i), test_words::image_word(i)) << "the words before it are programmed: " << i;
}

INSTANTIATE_TEST_SUITE_P(Places, IntelFailingWord,
                         ::testing::Values(IntelCase{"FirstOfARunFast", true, 0}, IntelCase{"MiddleOfARunFast", true, 300},
                                           IntelCase{"LastOfARunFast", true, 511},
                                           IntelCase{"LastWordFast", true, 599},
                                           IntelCase{"MiddleOfARunOnSim", false, 300},
                                           IntelCase{"FirstOfTheLastRunOnSim", false, 512}),
                         [](const auto &info) { return std::string(info.param.name); });

// The run itself, on a block left as the part came up: the C3's blocks are
// locked (SR1), and the run names the block at its first word; on the B3 a
// word that fails in the middle is named.
struct RunCase {
    const char *name;
    const char *options;
    uint32_t failing; // offset of the word named
    FlashEnd end;
    uint16_t status_bits; // set in the status named
};

void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

class IntelRunOutcome : public SimFixture, public ::testing::WithParamInterface<RunCase> {
  protected:
    std::string sim_options() const override { return GetParam().options; }
};

TEST_P(IntelRunOutcome, NamesTheWordOrTheLockedBlock) {
    constexpr uint32_t FIRST = 0x1000, COUNT = 200;
    std::vector<uint32_t> addresses;
    std::vector<uint16_t> data;
    for (uint32_t i = 0; i < COUNT; ++i) {
        addresses.push_back(FIRST + i);
        data.push_back(test_words::image_word(i));
    }
    for (bool fast : {false, true}) {
        prepare();
        std::unique_ptr<FastScanCable> cable;
        if (fast) cable = std::make_unique<FastScanCable>(false);
        begin_programming(ProgramMethod::intel_word);
        const FlashOutcome out = program_intel_run(addresses.data(), data.data(), COUNT, 32, 512);
        end_programming(ProgramMethod::intel_word);
        reset_to_read_array(CommandSet::intel);
        cable.reset();
        EXPECT_EQ(out.end, GetParam().end) << (fast ? "fast" : "sim");
        EXPECT_EQ(out.word_address, FIRST + GetParam().failing) << (fast ? "fast" : "sim");
        EXPECT_EQ(out.status & GetParam().status_bits, GetParam().status_bits) << std::hex << out.status;
        EXPECT_EQ(faults(), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parts, IntelRunOutcome,
    ::testing::Values(RunCase{"LockedBlock", "part=28f320c3b", 0, FlashEnd::locked, 0x92},
                      RunCase{"FailingWord", "part=28f320b3b,intel-program-fail=1064", 0x64, FlashEnd::failed, 0x90}),
    [](const auto &info) { return std::string(info.param.name); });

// Unlock bypass: a last word that takes its longest time is seen complete
// before the bypass exit (90, 00), which a flash still programming would
// ignore (the simulated flash records a write while busy).
struct SlowLast {
    const char *name;
    bool fast;
    bool long_times; // the table's word times made long (typical 2^17 us, maximum 2^7 times that)
};

void PrintTo(const SlowLast &c, std::ostream *os) { *os << c.name; }

class BypassExitAfterASlowWord : public FastCable, public ::testing::WithParamInterface<SlowLast> {
  protected:
    static constexpr uint32_t BLOCK = 0x10000; // sector 2
    static constexpr uint32_t WRITTEN = 8;
    std::string sim_options() const override {
        char text[40];
        std::snprintf(text, sizeof text, "erase-ms=1,slow=%X", BLOCK + WRITTEN - 1);
        return text;
    }
};

TEST_P(BypassExitAfterASlowWord, WaitsForItAndRecordsNoBusyWrite) {
    if (GetParam().long_times) {
        set_cfi_word(0x1F, 0x11);
        set_cfi_word(0x23, 0x07);
    }
    const std::string img = image(BLOCK, WRITTEN);
    std::unique_ptr<FastScanCable> cable;
    if (GetParam().fast) cable = std::make_unique<FastScanCable>(false);
    const Outcome r = run("program", {img});
    cable.reset();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(faults(), std::vector<std::string>{});
    bool exit_seen = false;
    const std::vector<SimBusWrite> w = bus_writes();
    for (size_t i = 0; i + 1 < w.size(); ++i)
        exit_seen = exit_seen || (w[i].data == 0x90 && w[i + 1].data == 0x00);
    EXPECT_TRUE(exit_seen) << "the job left bypass";
    for (uint32_t i = 0; i < WRITTEN; ++i) ASSERT_EQ(flash_word(BLOCK + i), test_words::image_word(i)) << i;
}

INSTANTIATE_TEST_SUITE_P(Cables, BypassExitAfterASlowWord,
                         ::testing::Values(SlowLast{"FastCableThePartsTimes", true, false},
                                           SlowLast{"SimLongTimes", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The start of a job: a TRST line is held low for its second; a board
// without one is reset by TMS and waits for nothing.
struct TrstCase {
    const char *name;
    bool has_trst;
    bool hold; // a wait of a second or more between TRST low and high
};

void PrintTo(const TrstCase &c, std::ostream *os) { *os << c.name; }

class JobStart : public SimFixture, public ::testing::WithParamInterface<TrstCase> {};

TEST_P(JobStart, HoldsTrstOnlyWhereTheBoardHasTheLine) {
    FastScanCable cable(GetParam().has_trst);
    const uint64_t before = cable.now_us();
    EXPECT_EQ(identify_script_target(), 0x6139D06Du);
    const uint64_t took_us = cable.now_us() - before;
    std::vector<uint32_t> levels;
    for (const CableEvent &e : cable.events)
        if (e.kind == CableEvent::trst) levels.push_back(e.count);
    if (GetParam().hold) {
        EXPECT_EQ(levels, (std::vector<uint32_t>{0, 1}));
        EXPECT_GE(took_us, 1000000u);
    } else {
        EXPECT_LT(took_us, 100000u) << "no TRST hold";
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, JobStart,
                         ::testing::Values(TrstCase{"WithTrst", true, true}, TrstCase{"WithoutTrst", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
