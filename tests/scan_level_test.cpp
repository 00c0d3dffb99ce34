// The scan level from both sides: on a bit-level cable its captures as port
// traffic, and on a scan-level cable the calls the cable gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/boundary_scan.h"
#include "flash/flash_commands.h"
#include "cable/port.h"
#include "cable/scan_cable.h"
#include "cable/tck.h"
#include "jtag/scan.h"
#include "jtag/tap.h"
#include "jtag/tdo_captures.h"
#include "tests/bus_trace.h"
#include "tests/test_support.h"

namespace {

class BitLevelScan : public CableFixture {
  protected:
    void SetUp() override {
        CableFixture::SetUp();
        init_boundary_cells();
    }
};

// A read scan that samples only the data-in cells: 16 status reads, each
// before the cycle that sends its cell, and the bits in data-bit order.
TEST_F(BitLevelScan, BoundaryScanAtTheDataInCellsSamplesOnlyThere) {
    constexpr uint16_t WORD = 0xA5C3;
    // The status of the sample taken while cell k goes in is captured cell k.
    for (int i = 0; i < 16; ++i) rec.status_script.push_back((WORD >> i & 1) ? 0x10 : 0xEF);
    uint8_t bits[16] = {};
    scan_boundary_at(boundary_cells, BOUNDARY_CELL_COUNT, DATA_IN_CELLS, 16, bits);
    scan_flush();
    EXPECT_EQ(rec.read_count(), 16u);
    uint16_t word = 0;
    for (int i = 0; i < 16; ++i) word = static_cast<uint16_t>(word | bits[i] << i);
    EXPECT_EQ(word, WORD);
    // The reads sit where the data-in cells pass: 7 cycles lead to the
    // lead-in, then cell k in cycle 8 + k, its two writes after the read.
    std::vector<size_t> read_cycles;
    size_t writes = 0;
    for (const PortAccess &a : rec.accesses)
        if (a.is_read) read_cycles.push_back(writes / 2);
        else ++writes;
    ASSERT_EQ(read_cycles.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(read_cycles[i], 8u + DATA_IN_CELLS[i]) << "data bit " << i;
    EXPECT_EQ(writes, 2u * 399) << "the same cycles as any boundary scan, EXTEST reload included";
}

// More samples than the queue holds before anything collects them, on a
// cable that queues them: the oldest are delivered early, none is lost or
// moved, and the scan's traffic is that of immediate samples.
TEST_F(BitLevelScan, CapturesBeyondTheQueueAreAllDelivered) {
    install_queueing_recording_port(rec);
    constexpr int COUNT = SAMPLE_QUEUE_SIZE + 777;
    for (int i = 0; i < COUNT; ++i) rec.status_script.push_back((i * 5 / 3) & 1 ? 0x10 : 0x00);
    std::vector<uint8_t> bits(COUNT, 2);
    for (int i = 0; i < COUNT; ++i) tck_cycle_capture(1, 0, &bits[static_cast<size_t>(i)]);
    scan_flush();
    for (int i = 0; i < COUNT; ++i) ASSERT_EQ(bits[static_cast<size_t>(i)], (i * 5 / 3) & 1) << "sample " << i;
    EXPECT_EQ(rec.flushes, 1);
    ASSERT_EQ(rec.accesses.size(), 3u * COUNT);
    for (size_t i = 0; i < rec.accesses.size(); ++i) ASSERT_EQ(rec.accesses[i].is_read, i % 3 == 0) << i;
}

// Queued or not, a boundary scan's captures are the same bits from the same
// traffic.
TEST_F(BitLevelScan, QueuedCapturesEqualImmediateOnes) {
    std::vector<uint8_t> script;
    for (int i = 0; i < 373; ++i) script.push_back((i * 7 / 5) & 1 ? 0x10 : 0x00);
    rec.status_script = script;
    uint8_t at_once[BOUNDARY_CELL_COUNT], queued[BOUNDARY_CELL_COUNT];
    scan_boundary(boundary_cells, BOUNDARY_CELL_COUNT, at_once);
    scan_flush();
    std::vector<PortAccess> traffic = rec.accesses;
    rec.clear();
    install_queueing_recording_port(rec);
    scan_boundary(boundary_cells, BOUNDARY_CELL_COUNT, queued);
    scan_flush();
    EXPECT_EQ(std::vector<uint8_t>(queued, queued + BOUNDARY_CELL_COUNT),
              std::vector<uint8_t>(at_once, at_once + BOUNDARY_CELL_COUNT));
    ASSERT_EQ(rec.accesses.size(), traffic.size());
    for (size_t i = 0; i < traffic.size(); ++i) {
        EXPECT_EQ(rec.accesses[i].is_read, traffic[i].is_read) << i;
        EXPECT_EQ(rec.accesses[i].value, traffic[i].value) << i;
    }
}

// A scan-level cable that records what it is asked and answers the
// identification with the L64108's code.
struct ScanCalls {
    std::vector<std::string> calls;
    int dr_bits = 0;
};
ScanCalls scan_calls;

ScanCable recording_scan_cable() {
    ScanCable c{};
    c.tap_reset = [](void *) { scan_calls.calls.push_back("reset"); };
    c.trst = [](void *, int level) { scan_calls.calls.push_back("trst " + std::to_string(level)); };
    c.ir_scan = [](void *, uint8_t code) { scan_calls.calls.push_back("ir " + std::to_string(code)); };
    c.dr_scan = [](void *, const uint8_t *, int bit_count, uint8_t *tdo, const uint16_t *positions,
                   int position_count) {
        scan_calls.calls.push_back("dr " + std::to_string(bit_count) + (tdo ? " capture" : "") +
                                   (positions ? " at " + std::to_string(position_count) : ""));
        if (tdo && !positions && bit_count == 32)
            for (int k = 0; k < 32; ++k) tdo[k] = static_cast<uint8_t>(0x6139D06Du >> k & 1);
    };
    c.idle = [](void *, int cycles) { scan_calls.calls.push_back("idle " + std::to_string(cycles)); };
    c.flush = [](void *) { scan_calls.calls.push_back("flush"); };
    return c;
}

class ScanLevelCable : public CableFixture {
  protected:
    void SetUp() override {
        CableFixture::SetUp();
        init_boundary_cells();
        scan_calls = ScanCalls{};
        install_scan_cable(recording_scan_cable());
        // Back on the recording port: a TCK cycle would show there.
        install_recording_port(rec);
    }
    void TearDown() override {
        remove_scan_cable();
        CableFixture::TearDown();
    }
};

// The target preparation as whole scans: the identification in one IR and
// one DR scan, and one EXTEST load after BYPASS instead of one per scan.
TEST_F(ScanLevelCable, PrepareTargetLoadsExtestOnce) {
    prepare_target();
    EXPECT_EQ(con.output, "\nIdent: 0110 0001001110011101 00000110110 1 ok\n");
    const std::vector<std::string> expected{
        "reset", "ir 5", "dr 32 capture", "flush", "ir 7",
        // flash_reset: four scans; the first runs through BYPASS.
        "dr 372", "ir 0", "dr 372", "dr 372", "dr 372"};
    EXPECT_EQ(scan_calls.calls, expected);
    EXPECT_TRUE(rec.accesses.empty()) << "no port traffic on a scan-level cable";
}

TEST_F(ScanLevelCable, ReadScansPassTheirPositionsAndResetsForgetExtest) {
    scan_ir(IR_EXTEST);
    uint8_t bits[16];
    scan_boundary_at(boundary_cells, BOUNDARY_CELL_COUNT, DATA_IN_CELLS, 16, bits);
    scan_tap_reset();
    scan_boundary(boundary_cells, BOUNDARY_CELL_COUNT, nullptr);
    scan_trst(0);
    scan_trst(1);
    scan_idle(3);
    const std::vector<std::string> expected{"ir 0",  "dr 372 capture at 16", "reset",  "dr 372",
                                            "ir 0",  "trst 0",               "trst 1", "idle 3"};
    EXPECT_EQ(scan_calls.calls, expected);
    EXPECT_EQ(trst_level, 1);
}

} // namespace
