// One boundary scan and the three bus cycles, bit for bit on the recording port.
#include <array>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "flash/boundary_scan.h"
#include "tests/bus_trace.h"
#include "tests/test_support.h"

namespace {

using Image = std::array<uint8_t, pinmap::CELLS>;

// Starts each test from the power-up image. boundary_cells outlives a scan, and a strobe scan
// leaves the release cells as they were, so without the reset the expected levels would depend on
// which test ran before.
class ScanFixture : public CableFixture {
  protected:
    void SetUp() override {
        CableFixture::SetUp();
        init_boundary_cells();
    }
};

// tms and tdi hold the characters '0' or '1', so that the cycles can be joined into strings and
// compared with scan_tms() and scan_tdi().
struct Cycle {
    char tms, tdi;
    bool sampled;
};

// Rebuilds the cycles from the port accesses: bit 0 of a written byte is TMS, bit 1 TCK, bit 2
// TDI. A cycle is counted where TCK goes from low to high, so 0x04 followed by 0x06 gives one
// cycle with TMS '0' and TDI '1'.
std::vector<Cycle> cycles_of(const RecordingPort &rec) {
    std::vector<Cycle> out;
    bool sampled = false;
    // Starting high keeps a first write with TCK already high from counting as a rising edge.
    bool tck = true;
    for (const PortAccess &a : rec.accesses) {
        if (a.is_read) {
            // A read belongs to the next rising edge, which clears the flag again.
            sampled = true;
            continue;
        }
        bool high = a.value & 0x02;
        if (high && !tck) {
            out.push_back(Cycle{char('0' + (a.value & 1)), char('0' + ((a.value >> 2) & 1)), sampled});
            sampled = false;
        }
        tck = high;
    }
    return out;
}

// The levels one scan sends, cycle by cycle: four idle cycles, Select-DR,
// Capture-DR, into Shift-DR, the lead-in, cells 0 to 371 (the last with TMS
// high), Update-DR, three idle cycles, then the EXTEST load.
std::string scan_tms() {
    // Cell 371 goes out on the cycle that leaves Shift-DR, hence 371 zeros and then a one. The
    // lengths add up to 4 + 4 + 371 + 1 + 1 + 3 + 15 = 399 cycles.
    return "0000" "1" "0" "0" "0" + std::string(371, '0') + "1" "1" "000" "000011000011000";
}
// Outside the cells TDI is one, except for three zeros at positions 8 to 10 of the last group,
// counted from 0. They line up with the three Shift-IR cycles in scan_tms() and load instruction
// 000.
std::string scan_tdi(const Image &cells) {
    std::string s = "1111" "1" "1" "1" "1";
    for (uint8_t c : cells) s += char('0' + c);
    return s + "1" "111" "111111110001111";
}

// Applies the pairs in order to a copy of the power-up image, so a cell named twice keeps the
// later level.
Image with_levels(std::vector<std::pair<int, int>> levels) {
    Image img = pinmap::initial_image();
    for (auto [cell, level] : levels) img[static_cast<size_t>(cell)] = static_cast<uint8_t>(level);
    return img;
}

TEST(BoundaryCells, PowerUpImageHas86CellsAtOneAndAnIdleBus) {
    init_boundary_cells();
    int ones = 0;
    for (int k = 0; k < BOUNDARY_CELL_COUNT; ++k) {
        EXPECT_EQ(boundary_cells[k], pinmap::initial_image()[static_cast<size_t>(k)]) << "cell " << k;
        ones += boundary_cells[k];
    }
    // The comparison above would not notice a cell missing from both images; the count does.
    EXPECT_EQ(ones, 86);
    for (int cell : {pinmap::CE_N, pinmap::WE_N, pinmap::OE_N, pinmap::RELEASE_A, pinmap::RELEASE_B})
        EXPECT_EQ(boundary_cells[cell], 1) << "cell " << cell;
    for (int i = 0; i < 24; ++i) EXPECT_EQ(boundary_cells[pinmap::address_cell(i)], 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(boundary_cells[pinmap::data_out_cell(i)], 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(boundary_cells[pinmap::data_in_cell(i)], 0);
}

constexpr Level L = Level::LOW;
constexpr Level H = Level::HIGH;

struct ScanCase {
    const char *name;
    friend void PrintTo(const ScanCase &c, std::ostream *os) { *os << c.name; }
    uint32_t address;
    uint16_t data;
    Strobes strobes; // CE#, WE#, OE#
    std::vector<std::pair<int, int>> changed; // cells that differ from the power-up image
};

class OneScan : public ScanFixture, public ::testing::WithParamInterface<ScanCase> {};

// Checks both results of a scan: the levels clocked out and the image left in boundary_cells for
// the next scan. A cell that moves without being listed in c.changed fails the test too.
TEST_P(OneScan, SendsTheImageInCellOrderWithoutReadingStatus) {
    const ScanCase &c = GetParam();
    rec.status_script = {0x10};
    EXPECT_EQ(boundary_scan(c.address, c.data, c.strobes, Capture::NONE), 0);
    EXPECT_EQ(rec.read_count(), 0u);
    // With 399 rising edges, 798 writes leave room only for strict pairs: one write with TCK low,
    // then one with TCK high.
    ASSERT_EQ(rec.writes().size(), 2u * 399);
    auto cs = cycles_of(rec);
    ASSERT_EQ(cs.size(), 399u);
    std::string tms, tdi;
    for (const Cycle &cy : cs) tms += cy.tms, tdi += cy.tdi;
    Image expected = with_levels(c.changed);
    EXPECT_EQ(tms, scan_tms());
    EXPECT_EQ(tdi, scan_tdi(expected));
    for (int k = 0; k < BOUNDARY_CELL_COUNT; ++k) EXPECT_EQ(boundary_cells[k], expected[static_cast<size_t>(k)]) << k;
}

// Includes bit 0 of the byte address, which boundary_scan() passes on like the others; the word
// cycles keep it at zero.
std::vector<std::pair<int, int>> all_address_and_data_high() {
    std::vector<std::pair<int, int>> v;
    for (int i = 0; i < 24; ++i) v.emplace_back(pinmap::address_cell(i), 1);
    for (int i = 0; i < 16; ++i) v.emplace_back(pinmap::data_out_cell(i), 1);
    return v;
}

std::vector<std::pair<int, int>> plus(std::vector<std::pair<int, int>> a, std::vector<std::pair<int, int>> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// In the numbers below, address bit i is cell 131 + 2i and data-out bit i is cell 179 + 2i. Data
// 0x80AA has bits 1, 3, 5, 7 and 15 set, which gives cells 181, 185, 189, 193 and 209.
INSTANTIATE_TEST_SUITE_P(
    Scans, OneScan,
    ::testing::Values(
        // CE# high: the L64108 takes the data bus.
        ScanCase{"idle", 0, 0, {H, H, H}, {{29, 0}, {53, 0}}},
        // Word 0x555 is byte 0xAAA: byte-address bits 1, 3, 5, 7, 9, 11.
        ScanCase{"strobe_keeps_release",
                 0xAAA,
                 0x80AA,
                 {L, L, H},
                 {{246, 0}, {215, 0}, {133, 1}, {137, 1}, {141, 1}, {145, 1}, {149, 1}, {153, 1},
                  {181, 1}, {185, 1}, {189, 1}, {193, 1}, {209, 1}}},
        // Bits above 23 of the byte address have no cell.
        ScanCase{"read_strobe", 0xFFFFFFFF, 0xFFFF, {L, H, L},
                 plus({{246, 0}, {97, 0}}, all_address_and_data_high())},
        // CE# high with OE# low: the release wins.
        ScanCase{"release_wins", 0xC00000, 0x0001, {H, H, L}, {{97, 0}, {175, 1}, {177, 1}, {179, 1}}}),
    [](const auto &info) { return std::string(info.param.name); });

// Status bytes for a capturing scan: the lead-in's sample, then captured cell k.
std::vector<uint8_t> capture_script(uint8_t lead, uint16_t word, uint8_t others) {
    std::vector<uint8_t> s{lead};
    for (int k = 0; k < pinmap::CELLS; ++k) s.push_back(others);
    // The extra 1 steps over the lead-in's byte, so cell k is read from s[k + 1]. For 0xA5C3 the
    // cells of bits 0, 1, 6, 7, 8, 10, 13 and 15 get 0x10.
    for (int i = 0; i < 16; ++i) s[1 + static_cast<size_t>(pinmap::data_in_cell(i))] = (word >> i & 1) ? 0x10 : 0x00;
    return s;
}

struct CaptureCase {
    const char *name;
    friend void PrintTo(const CaptureCase &c, std::ostream *os) { *os << c.name; }
    std::vector<uint8_t> script;
    uint16_t result;
};

class CapturingScan : public ScanFixture, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(CapturingScan, TakesTheResultFromTheDataInCells) {
    const CaptureCase &c = GetParam();
    rec.status_script = c.script;
    EXPECT_EQ(boundary_scan(0, 0, BUS_IDLE, Capture::DATA_IN), c.result);
    // One read for the lead-in and one for each of the 372 cells. The lead-in is cycle 7, after
    // four idle cycles and three to reach Shift-DR; cell 371 is cycle 379.
    EXPECT_EQ(rec.read_count(), 373u);
    auto cs = cycles_of(rec);
    ASSERT_EQ(cs.size(), 399u);
    // The lead-in and the 372 cell cycles sample, each before its own edges.
    for (size_t i = 0; i < cs.size(); ++i) EXPECT_EQ(cs[i].sampled, i >= 7 && i < 380) << "cycle " << i;
    // Captured levels never enter the image: the data-in cells stay as they were.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(boundary_cells[pinmap::data_in_cell(i)], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Captures, CapturingScan,
    ::testing::Values(
        // Every neighbour of a data-in cell reads the other level, so a shift
        // off by one place shows in every bit.
        CaptureCase{"word_among_high_cells", capture_script(0x00, 0xA5C3, 0x10), 0xA5C3},
        CaptureCase{"zero_among_high_cells", capture_script(0x10, 0x0000, 0x10), 0x0000},
        CaptureCase{"ones_among_low_cells", capture_script(0x00, 0xFFFF, 0x00), 0xFFFF},
        CaptureCase{"lead_in_dropped", capture_script(0x10, 0x0001, 0x00), 0x0001},
        // Only bit 4 of the status register is TDO.
        CaptureCase{"other_status_bits_ignored", capture_script(0xEF, 0x8000, 0xEF), 0x8000}),
    [](const auto &info) { return std::string(info.param.name); });

// OE# low sets the release cells to 1; otherwise CE# high clears them, and with CE# low and OE#
// high they keep their level. The steps depend on their order: {L, L, H} expects 1, then 0, then
// 1, according to the scan before it.
TEST_F(ScanFixture, ReleaseCellsFollowCeAndOe) {
    struct Step {
        Strobes strobes; // CE#, WE#, OE#
        int release;
    };
    // From the power-up image, where both release cells are 1.
    const Step steps[] = {
        {{L, L, H}, 1}, // a strobe keeps the drive as it was
        {{H, H, H}, 0}, // CE# high: drive
        {{L, L, H}, 0}, {{L, H, H}, 0},
        {{L, H, L}, 1}, // OE# low: release for the flash
        {{L, L, H}, 1}, {{H, H, L}, 1}, {{H, L, H}, 0},
    };
    for (const Step &s : steps) boundary_scan(0x1234, 0x5678, s.strobes, Capture::NONE);
    BusTrace t = trace_of(rec);
    ASSERT_EQ(t.scans.size(), std::size(steps));
    for (size_t i = 0; i < t.scans.size(); ++i) {
        EXPECT_EQ(t.scans[i].release_a, steps[i].release) << "scan " << i;
        EXPECT_EQ(t.scans[i].release_b, steps[i].release) << "scan " << i;
        EXPECT_EQ(t.scans[i].ce_n, static_cast<int>(steps[i].strobes.ce_n));
        EXPECT_EQ(t.scans[i].we_n, static_cast<int>(steps[i].strobes.we_n));
        EXPECT_EQ(t.scans[i].oe_n, static_cast<int>(steps[i].strobes.oe_n));
    }
}

struct ScanLevels {
    int ce_n, we_n, oe_n;
    uint16_t data;
    int samples;
};

// run is a plain function pointer, so the lambdas in the table cannot capture anything.
struct CycleCase {
    const char *name;
    friend void PrintTo(const CycleCase &c, std::ostream *os) { *os << c.name; }
    void (*run)();
    uint32_t byte_address;
    std::vector<ScanLevels> scans;
};

class BusCycleTraffic : public ScanFixture, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(BusCycleTraffic, ScansInOrderEachFollowedByExtest) {
    const CycleCase &c = GetParam();
    c.run();
    BusTrace t = trace_of(rec);
    ASSERT_EQ(t.scans.size(), c.scans.size());
    EXPECT_EQ(t.cycles, 399L * static_cast<long>(c.scans.size()));
    // Instruction 0 once per scan shows that EXTEST was loaded again after each of them.
    EXPECT_EQ(t.instructions_loaded, std::vector<int>(c.scans.size(), 0));
    for (size_t i = 0; i < c.scans.size(); ++i) {
        const ScanSeen &s = t.scans[i];
        EXPECT_EQ(s.address, c.byte_address) << "scan " << i;
        EXPECT_EQ(s.ce_n, c.scans[i].ce_n) << "scan " << i;
        EXPECT_EQ(s.we_n, c.scans[i].we_n) << "scan " << i;
        EXPECT_EQ(s.oe_n, c.scans[i].oe_n) << "scan " << i;
        EXPECT_EQ(s.data, c.scans[i].data) << "scan " << i;
        EXPECT_EQ(s.samples, c.scans[i].samples) << "scan " << i;
        EXPECT_TRUE(s.others_intact) << "scan " << i;
    }
}

// The long write sets up address and data on an idle bus, lowers CE# and WE#, then raises WE#
// before CE#. The fast one lowers both in its first scan and raises both in its second. A read
// lowers CE# and OE#, then captures while it shifts in the idle levels.
INSTANTIATE_TEST_SUITE_P(
    Cycles, BusCycleTraffic,
    ::testing::Values(
        CycleCase{"write_word", [] { bus_write_word(0x555, 0x00AA); }, 0xAAA,
                  {{1, 1, 1, 0xAA, 0}, {0, 0, 1, 0xAA, 0}, {0, 1, 1, 0xAA, 0}, {1, 1, 1, 0xAA, 0}}},
        CycleCase{"write_word_fast", [] { bus_write_word_fast(0x7FFFF, 0xFFFF); }, 0xFFFFE,
                  {{0, 0, 1, 0xFFFF, 0}, {1, 1, 1, 0xFFFF, 0}}},
        CycleCase{"read_word", [] { bus_read_word(0x12345); }, 0x2468A, {{0, 1, 0, 0, 0}, {1, 1, 1, 0, 373}}}),
    [](const auto &info) { return std::string(info.param.name); });

// Capture-DR comes before Update-DR, so a scan captures the pins as the previous scan left them.
// The word that the first scan's low OE# puts on the bus can only be taken by the second.
TEST_F(ScanFixture, ReadReturnsWhatTheSecondScanCaptures) {
    // The first scan does not sample, so every status read belongs to the second.
    rec.status_script = capture_script(0x00, 0xBEEF, 0x10);
    EXPECT_EQ(bus_read_word(0x40000), 0xBEEF);
    EXPECT_EQ(rec.read_count(), 373u);
}

// The shift to a byte address moves bit 23 to bit 24, which has no cell: 0x800001 and 0x000001
// both give 0x000002.
TEST_F(ScanFixture, WordAddressBitsAbove22HaveNoPin) {
    const std::pair<uint32_t, uint32_t> same[] = {
        {0x000001, 0x800001}, {0x7FFFFF, 0xFFFFFFFF}, {0x000555, 0xFF800555}, {0x400000, 0x80C00000}};
    for (auto [a, b] : same) {
        // Without this the trace would also hold the scans of the earlier pairs, and the count of
        // 8 would fail.
        rec.clear();
        bus_write_word(a, 0x1111);
        bus_write_word(b, 0x1111);
        BusTrace t = trace_of(rec);
        ASSERT_EQ(t.scans.size(), 8u);
        for (const ScanSeen &s : t.scans) {
            EXPECT_EQ(s.address, (a << 1) & 0xFFFFFF) << std::hex << b;
            EXPECT_EQ(s.address & 1, 0u) << "cell 131 is byte-address bit 0";
        }
        ASSERT_EQ(t.writes.size(), 2u);
        EXPECT_EQ(t.writes[0], t.writes[1]);
    }
}

TEST_F(ScanFixture, ResetAddressSetsOnlyByteAddressBits22And23) {
    bus_write_word(0x600000, 0xF0);
    // Whole images are kept only when the second argument is true.
    BusTrace t = trace_of(rec, true);
    ASSERT_EQ(t.images.size(), 4u);
    for (const Image &img : t.images)
        for (int i = 0; i < 24; ++i) EXPECT_EQ(img[static_cast<size_t>(pinmap::address_cell(i))], i >= 22 ? 1 : 0) << i;
}

TEST_F(ScanFixture, CellsOutsideTheBusNeverChange) {
    bus_write_word(0x555, 0xAA);
    for (uint32_t w = 0; w < 24; ++w) {
        // The remainder keeps the data shift within 0 to 15, so the data never becomes zero.
        bus_write_word_fast(0xFFFFFFFFu >> w, static_cast<uint16_t>(0xFFFF >> (w % 16)));
        bus_read_word(0x5A5A5A5Au >> w);
    }
    bus_write_word(0x2AA, 0x55);
    BusTrace t = trace_of(rec);
    // Four scans for each of the two long writes, and 2 + 2 in each of the 24 passes: 104 in all.
    ASSERT_EQ(t.scans.size(), 4u + 24 * 4 + 4);
    for (size_t i = 0; i < t.scans.size(); ++i) EXPECT_TRUE(t.scans[i].others_intact) << "scan " << i;
    for (int k = 0; k < BOUNDARY_CELL_COUNT; ++k)
        if (!pinmap::is_bus_cell(k)) {
            EXPECT_EQ(boundary_cells[k], pinmap::initial_image()[static_cast<size_t>(k)]) << k;
        }
}

} // namespace
