#pragma once
// Drives a simulated receiver the way a cable does, one port byte at a time,
// without the tool's cable layer: the tests of the simulator stand on their
// own, so that the tool's sequences are later checked against them.
#include <cstdint>
#include <vector>

#include "sim/receiver.h"

namespace simjtag {

// One TCK cycle as the parallel-port cable makes it: TCK low with the new
// TMS and TDI, then TCK high. Returns TDO as read before the cycle.
inline int clock(Receiver &r, int tms, int tdi, bool trst_high = true) {
    int tdo = (r.read_status() & cable_bits::STATUS_TDO) ? 1 : 0;
    uint8_t v = static_cast<uint8_t>((tms ? cable_bits::TMS : 0) | (tdi ? cable_bits::TDI : 0) |
                                     (trst_high ? cable_bits::TRST : 0));
    r.write_data(v);
    r.write_data(v | cable_bits::TCK);
    return tdo;
}

inline void clock_tms(Receiver &r, const char *tms) {
    for (const char *p = tms; *p; ++p) clock(r, *p == '1', 1);
}

// Five TMS-high clocks reach Test-Logic-Reset from anywhere; then Run-Test/Idle.
inline void reset_to_idle(Receiver &r) { clock_tms(r, "111110"); }

// From Run-Test/Idle: captures the register selected (ir: the instruction
// register), shifts bits through it (first element first, TDI entering at the
// end away from TDO), updates it and returns to Run-Test/Idle. Returns the
// level presented on TDO before each shift: the captured stages, stage 0 first.
inline std::vector<int> scan(Receiver &r, bool ir, const std::vector<int> &bits) {
    clock_tms(r, ir ? "110" : "10"); // to Capture-xR
    clock(r, 0, 1);                  // capture, to Shift-xR
    std::vector<int> out;
    for (size_t i = 0; i < bits.size(); ++i) {
        bool last = i + 1 == bits.size();
        // The falling edge of this cycle presents the stage that the rising
        // edge then shifts out; read it between the two edges.
        uint8_t v = static_cast<uint8_t>((last ? cable_bits::TMS : 0) | (bits[i] ? cable_bits::TDI : 0) |
                                         cable_bits::TRST);
        r.write_data(v);
        out.push_back((r.read_status() & cable_bits::STATUS_TDO) ? 1 : 0);
        r.write_data(v | cable_bits::TCK);
    }
    clock_tms(r, "10");
    return out;
}

inline void load_instruction(Receiver &r, uint32_t code) {
    scan(r, true, {int(code & 1), int((code >> 1) & 1), int((code >> 2) & 1)});
}

// The levels of one scan on the flash bus, as a cell image: the power-up
// image with the address, data-out, control and release cells set.
struct BusLevels {
    uint32_t byte_address;
    uint16_t data;
    int ce_n, we_n, oe_n;
    int release; // 1: the L64108's data-pin drivers are off
};

inline std::vector<int> image_of(const BusLevels &b) {
    std::vector<int> cells(l64108::INITIAL_IMAGE.begin(), l64108::INITIAL_IMAGE.end());
    for (int i = 0; i < l64108::ADDRESS_PINS; ++i) cells[l64108::address_cell(i)] = (b.byte_address >> i) & 1;
    for (int i = 0; i < l64108::DATA_PINS; ++i) cells[l64108::DATA_OUT_CELL[i]] = (b.data >> i) & 1;
    cells[l64108::CELL_CE_N] = b.ce_n;
    cells[l64108::CELL_WE_N] = b.we_n;
    cells[l64108::CELL_OE_N] = b.oe_n;
    cells[l64108::CELL_RELEASE_A] = cells[l64108::CELL_RELEASE_B] = b.release;
    return cells;
}

inline uint16_t data_in_of(const std::vector<int> &captured) {
    uint16_t v = 0;
    for (int i = 0; i < l64108::DATA_PINS; ++i) v = static_cast<uint16_t>(v | captured[l64108::DATA_IN_CELL[i]] << i);
    return v;
}

// One boundary scan under EXTEST (loaded already); returns the data bus as
// captured at its start.
inline uint16_t bus_scan(Receiver &r, const BusLevels &b) { return data_in_of(scan(r, false, image_of(b))); }

// A write as three updates: address and data with the strobes high, WE# and
// CE# low, WE# high again; then the bus goes idle with the data still driven.
inline void bus_write(Receiver &r, uint32_t word, uint16_t data) {
    bus_scan(r, {word << 1, data, 1, 1, 1, 0});
    bus_scan(r, {word << 1, data, 0, 0, 1, 0});
    bus_scan(r, {word << 1, data, 0, 1, 1, 0});
    bus_scan(r, {word << 1, data, 1, 1, 1, 0});
}

// A read: CE# and OE# low with the data pins released, then the next scan
// captures what the flash drives while going idle.
inline uint16_t bus_read(Receiver &r, uint32_t word) {
    bus_scan(r, {word << 1, 0, 0, 1, 0, 1});
    return bus_scan(r, {word << 1, 0, 1, 1, 1, 0});
}

// Test-Logic-Reset, then EXTEST current.
inline void start_extest(Receiver &r) {
    reset_to_idle(r);
    load_instruction(r, Receiver::INSTRUCTION_EXTEST);
}

} // namespace simjtag
