#pragma once
// Reads port traffic back the way the L64108's TAP would take it: a TAP
// controller walked by the TMS levels at each rising TCK edge, the TDI bits
// of every Shift-DR and Shift-IR, and for each 373-shift data-register scan
// the 372 cell levels that land in the boundary register. The flash bus is
// then read off those cells with the cell numbers of the L64108's pin map,
// written out here on their own so that a wrong constant in the tool shows.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/recording_port.h"

namespace pinmap {
constexpr int CELLS = 372;
constexpr int RELEASE_A = 29, RELEASE_B = 53;
constexpr int OE_N = 97, WE_N = 215, CE_N = 246;
constexpr int address_cell(int bit) { return 131 + 2 * bit; } // byte-address bits 0..23
constexpr int data_out_cell(int bit) { return 179 + 2 * bit; }
constexpr int data_in_cell(int bit) { return 180 + 2 * bit; }
// True for the cells a bus cycle may change.
bool is_bus_cell(int cell);
// The power-up image, from its list of cells at 1.
const std::array<uint8_t, CELLS> &initial_image();
} // namespace pinmap

// One data-register scan of the boundary register (373 shifts).
struct ScanSeen {
    uint32_t address; // byte address on the address cells
    uint16_t data;    // data-out cells
    int ce_n, we_n, oe_n, release_a, release_b;
    int instruction;    // instruction current during the scan (0 EXTEST, 7 BYPASS, -1 none loaded)
    int samples;        // status reads during the 373 shifts
    bool others_intact; // every cell outside the bus cells as in the power-up image
};

// A flash write: a scan with CE# and WE# low followed by one that raises either.
struct WriteSeen {
    uint32_t word_address;
    uint16_t data;
    bool operator==(const WriteSeen &) const = default;
};

class BusTrace {
  public:
    explicit BusTrace(bool keep_images = false) : keep_images_(keep_images) {}
    void write(uint8_t value);
    void read() { sampled_ = true; }
    void feed(const std::vector<PortAccess> &accesses);

    std::vector<ScanSeen> scans;
    std::vector<std::array<uint8_t, pinmap::CELLS>> images; // with keep_images
    std::vector<WriteSeen> writes;
    std::vector<int> instructions_loaded; // every Update-IR, in order
    int dr_shifts_other = 0;              // data-register scans of another length (identification)
    long cycles = 0;

  private:
    void rising_edge(int tms, int tdi, bool sampled);
    void end_dr_scan();

    bool keep_images_;
    int state_ = 0; // Test-Logic-Reset
    int instruction_ = -1;
    bool tck_ = true;
    bool sampled_ = false;
    int ir_bits_ = 0, ir_count_ = 0;
    std::array<uint8_t, 400> dr_{};
    int dr_count_ = 0, dr_samples_ = 0;
    bool strobe_low_ = false; // the last scan left CE# and WE# low
    uint32_t strobe_address_ = 0;
    uint16_t strobe_data_ = 0;
};

// Decodes recorded traffic at once.
BusTrace trace_of(const RecordingPort &rec, bool keep_images = false);
