// The cable trace, read back from the waveform's side.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cable/tck.h"
#include "cable/port.h"
#include "host/program_end.h"
#include "recorders/vcd_trace.h"
#include "tests/test_support.h"
#include "tests/support/file_text.h"
#include "tests/vcd_reader.h"

namespace {

// Each test starts with the trace already open and installed over the recording port of
// CableFixture. The cycles a test drives go through both, so rec shows what reached the backend
// and the file shows what the waveform says; finish() ends the trace and parses it.
class VcdTraceTest : public CableFixture {
  protected:
    void SetUp() override {
        CableFixture::SetUp();
        path = ::testing::TempDir() + "trace_" + std::to_string(getpid()) + ".vcd";
        std::string error;
        ASSERT_TRUE(create_vcd_trace(path.c_str(), &error)) << error;
        install_vcd_trace();
    }
    void TearDown() override {
        CableFixture::TearDown();
        std::remove(path.c_str());
    }
    VcdTrace finish() {
        // The hooks must run before the file is read: the trace holds its last cycle back until
        // then, so without them the final edges would be missing.
        run_program_end_hooks();
        return read_vcd(path);
    }
    std::string path;
};

TEST_F(VcdTraceTest, DeclaresFiveOneBitSignalsOnAMicrosecondScale) {
    tck_cycle(1, 0, 0);
    VcdTrace t = finish();
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(t.timescale, "1 us");
    std::map<std::string, int> expected{{"tck", 1}, {"tms", 1}, {"tdi", 1}, {"tdo", 1}, {"trst", 1}};
    EXPECT_EQ(t.widths, expected) << "a vector would stop sigrok's decoder";
    // Before the first write: TCK resting high, TRST released, TDO pulled up.
    std::map<std::string, int> idle{{"tck", 1}, {"tms", 0}, {"tdi", 0}, {"tdo", 1}, {"trst", 1}};
    for (const auto &[name, level] : idle) EXPECT_EQ(t.level_at(name, 0), level) << name;
}

TEST_F(VcdTraceTest, EveryAccessHasItsOwnTimeWhenTheClockStands) {
    // The test clock moves only when the millisecond clock is read, so all of
    // these accesses happen at one clock reading.
    rec.status_script = {0x00, 0x10};
    for (int i = 0; i < 50; ++i) tck_cycle(i & 1, (i >> 1) & 1, i % 3 == 0);
    VcdTrace t = finish();
    EXPECT_EQ(t.error, "") << "timestamps must increase strictly";
    EXPECT_EQ(t.edges("tck", 0).size(), 50u) << "every falling edge is visible";
    // TCK rests high from time 0, and that initial level is not an edge, so 50 cycles give 50
    // rises and not 51.
    EXPECT_EQ(t.edges("tck", 1).size(), 50u) << "every rising edge, the last one included";
}

TEST_F(VcdTraceTest, TimeFollowsTheClockWhenItMoves) {
    tck_cycle(0, 1, 0);
    clock.now_ms = 5000; // 5 s later
    tck_cycle(0, 0, 0);
    VcdTrace t = finish();
    auto falls = t.edges("tck", 0);
    ASSERT_EQ(falls.size(), 2u);
    EXPECT_LT(falls[0], 100u);
    EXPECT_EQ(falls[1], 5000000u) << "1 us units on the tool's clock";
}

// Random cycles: a decoder that samples TDO at each rising edge must see, at
// the rising edge of cycle k-1, the bit that the read of cycle k returned.
TEST_F(VcdTraceTest, TdoStandsAtTheFallingEdgeBeforeTheReadThatSawIt) {
    std::mt19937 rng(8);
    constexpr int CYCLES = 600;
    std::vector<int> sampled(CYCLES), seen(CYCLES);
    // The two status bytes are complements, 0x10 with bit 4 alone set and 0xEF with bit 4 alone
    // clear, so a trace that took TDO from another bit would show the opposite level.
    for (int i = 0; i < CYCLES; ++i) rec.status_script.push_back(rng() & 1 ? 0x10 : 0xEF);
    for (int k = 0; k < CYCLES; ++k) {
        sampled[k] = static_cast<int>(rng() % 3 != 0);
        seen[k] = tck_cycle(static_cast<int>(rng() & 1), static_cast<int>(rng() & 1), sampled[k]);
    }
    VcdTrace t = finish();
    ASSERT_EQ(t.error, "");
    auto rises = t.edges("tck", 1);
    auto falls = t.edges("tck", 0);
    ASSERT_EQ(rises.size(), static_cast<size_t>(CYCLES));
    ASSERT_EQ(falls.size(), static_cast<size_t>(CYCLES));
    int checked = 0;
    // A sampled cycle reads the status before it writes its falling edge, so what cycle k returned
    // was on the line since the fall of cycle k-1 and must already stand at that cycle's rise.
    // Cycle 0 has no earlier edge, so the loop starts at 1.
    for (int k = 1; k < CYCLES; ++k) {
        if (!sampled[k]) continue;
        EXPECT_EQ(t.level_at("tdo", rises[k - 1]), seen[k]) << "cycle " << k;
        ++checked;
    }
    EXPECT_GT(checked, CYCLES / 2);
    // tdo changes only at falling TCK edges.
    for (const auto &c : t.changes) {
        if (c.signal != "tdo" || c.at == 0) continue;
        EXPECT_TRUE(std::find(falls.begin(), falls.end(), c.at) != falls.end()) << "tdo change at " << c.at;
    }
}

// The same cycles traced once with samples read at once and once with them
// queued and collected in batches: the two files are the same, byte for byte.
TEST_F(VcdTraceTest, QueuedSamplesAreTracedWhereTheyWereTaken) {
    std::mt19937 rng(11);
    constexpr int CYCLES = 900;
    struct Cycle {
        int tdi, tms, sample;
    };
    std::vector<Cycle> cycles(CYCLES);
    for (Cycle &c : cycles) c = Cycle{static_cast<int>(rng() & 1), static_cast<int>(rng() & 1), static_cast<int>(rng() % 3 != 0)};
    std::vector<uint8_t> script;
    for (int i = 0; i < CYCLES; ++i) script.push_back(rng() & 1 ? 0x10 : 0xEF);

    rec.status_script = script;
    std::vector<int> at_once;
    for (const Cycle &c : cycles)
        if (c.sample) at_once.push_back(tck_cycle(c.tdi, c.tms, 1));
        else tck_cycle(c.tdi, c.tms, 0);
    run_program_end_hooks();
    std::string immediate = read_file(path);

    rec.clear();
    install_queueing_recording_port(rec);
    std::string error;
    ASSERT_TRUE(create_vcd_trace(path.c_str(), &error)) << error;
    install_vcd_trace();
    std::vector<int> queued;
    // Samples queued but not yet collected. They are drained after cycles 96, 193 and so on up to
    // 872, and after the last cycle 899, so no sample is left behind when the trace ends.
    int waiting = 0;
    for (int i = 0; i < CYCLES; ++i) {
        const Cycle &c = cycles[i];
        if (c.sample) {
            tck_cycle_queued_sample(c.tdi, c.tms);
            ++waiting;
        } else {
            tck_cycle(c.tdi, c.tms, 0);
        }
        // Collected at irregular points, as scans of different lengths end.
        if (i % 97 == 96 || i == CYCLES - 1)
            for (; waiting > 0; --waiting) queued.push_back(tck_queued_tdo());
    }
    VcdTrace t = finish();
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(queued, at_once) << "the tool gets the same bits";
    EXPECT_EQ(read_file(path), immediate);
}

TEST_F(VcdTraceTest, TheBackendSeesEveryAccessUnchanged) {
    rec.status_script = {0x10, 0x00, 0xFF};
    trst_level = 0;
    EXPECT_EQ(tck_cycle(1, 1, 1), 1);
    trst_level = 1;
    EXPECT_EQ(tck_cycle(0, 1, 1), 0);
    EXPECT_EQ(port_read_status(), 0xFF) << "all status bits pass through";
    // A sampled cycle makes three accesses, one status read and then two writes, so two cycles and
    // the bare status read make 7.
    ASSERT_EQ(rec.accesses.size(), 7u);
    // Between the two writes of a cycle only bit 1, TCK, differs: 0x05 then 0x07. The second cycle
    // has TDI 0 and TRST 1, which clears bit 2 and sets bit 3, giving 0x09 and 0x0B.
    std::vector<uint8_t> expected{0x05, 0x07, 0x09, 0x0B};
    EXPECT_EQ(rec.writes(), expected);
    EXPECT_TRUE(rec.accesses[0].is_read);
    EXPECT_TRUE(rec.accesses[3].is_read);
    finish();
}

TEST_F(VcdTraceTest, AReadBeforeAnyWriteShowsTdoAsRead) {
    rec.status_script = {0x00};
    port_read_status();
    VcdTrace t = finish();
    // UINT64_MAX asks for the level after the last change. TDO starts at 1, so a 0 here can only
    // come from the status read.
    EXPECT_EQ(t.level_at("tdo", UINT64_MAX), 0);
    EXPECT_EQ(t.level_at("tck", UINT64_MAX), 1) << "no write, no edge";
}

TEST_F(VcdTraceTest, TrstFollowsTheDataRegister) {
    trst_level = 0;
    tck_cycle(0, 0, 0);
    clock.now_ms = 1000;
    // The new level reaches the port with the next cycle's writes, so the rise is stamped with the
    // clock reading of 1000 ms, 1000000 us.
    trst_level = 1;
    tck_cycle(0, 0, 0);
    VcdTrace t = finish();
    auto low = t.edges("trst", 0);
    auto high = t.edges("trst", 1);
    ASSERT_EQ(low.size(), 1u);
    ASSERT_EQ(high.size(), 1u);
    EXPECT_LT(low[0], 10u);
    EXPECT_EQ(high[0], 1000000u) << "released a second later";
}

TEST_F(VcdTraceTest, IsWrittenAsAStreamAndCompletedAtTheEnd) {
    struct stat st{};
    stat(path.c_str(), &st);
    off_t header = st.st_size;
    EXPECT_GT(header, 0) << "a valid empty trace exists from the start";
    for (int i = 0; i < 20000; ++i) tck_cycle(i & 1, 0, 0);
    stat(path.c_str(), &st);
    // The bound asks for 5 bytes per cycle, which the two stamps and two TCK changes of a cycle
    // exceed, so some output may still be buffered.
    EXPECT_GT(st.st_size, header + 100000) << "long runs reach the disk while they run";
    int status = status_of([] { end_program(EXIT_STATUS_FAILURE); });
    EXPECT_EQ(status, EXIT_STATUS_FAILURE);
    VcdTrace t = read_vcd(path);
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(t.edges("tck", 1).size(), 20000u) << "the held last cycle is written at the end";
    EXPECT_EQ(t.level_at("tck", UINT64_MAX), 1);
    // After the end the port goes straight to the backend again.
    size_t before = rec.accesses.size();
    tck_cycle(0, 0, 0);
    EXPECT_EQ(rec.accesses.size(), before + 2);
    EXPECT_EQ(read_vcd(path).changes.size(), t.changes.size());
}

TEST(VcdTraceFile, ThatCannotBeCreatedIsRefusedWithItsName) {
    std::string error;
    // A missing directory makes the creation fail for any user, root included, where a permission
    // check would not.
    EXPECT_FALSE(create_vcd_trace("/nonexistent-dir/t.vcd", &error));
    EXPECT_EQ(error, "flashbox: no se puede crear el fichero de traza /nonexistent-dir/t.vcd: no existe");
}

} // namespace

namespace {

TEST(VcdTraceFile, ThatFillsTheDiskIsReportedAtTheEnd) {
    std::string error;
    // /dev/full opens like a file but refuses written data with ENOSPC, so the failure shows up
    // after creation has succeeded.
    ASSERT_TRUE(create_vcd_trace("/dev/full", &error)) << error;
    install_null_port();
    install_vcd_trace();
    for (int i = 0; i < 10000; ++i) tck_cycle(1, 0, 0);
    ::testing::internal::CaptureStderr();
    // Standard error is captured from here on, so the text compared is what the end hooks print,
    // one line however many cycles were lost.
    run_program_end_hooks();
    std::string err = ::testing::internal::GetCapturedStderr();
    install_null_port();
    EXPECT_EQ(err, "flashbox: la traza /dev/full esta incompleta: no queda espacio en el disco\n");
}

} // namespace
