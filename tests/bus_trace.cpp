/*
 * Turns recorded port accesses back into JTAG scans and flash writes. feed() hands the accesses on
 * in order, write() finds the rising TCK edges, and rising_edge() steps a model of the TAP
 * controller. When the model enters Update-DR, end_dr_scan() decodes the shifted bits with the pin
 * map helpers. State carries over from access to access, so they must be fed in the order they
 * were recorded.
 */
#include "tests/bus_trace.h"

#include <cstdlib>


namespace pinmap {

// Address and data-out cells lie two apart, hence the test for an even offset: with address bit 0
// in cell 131, cell 133 passes and 132 does not.
bool is_bus_cell(int cell) {
    if (cell == RELEASE_A || cell == RELEASE_B || cell == OE_N || cell == WE_N || cell == CE_N) return true;
    if (cell >= address_cell(0) && cell <= address_cell(23) && (cell - address_cell(0)) % 2 == 0) return true;
    return cell >= data_out_cell(0) && cell <= data_out_cell(15) && (cell - data_out_cell(0)) % 2 == 0;
}

const std::array<uint8_t, CELLS> &initial_image() {
    static const std::array<uint8_t, CELLS> image = [] {
        // The cells at 1 after power-up, as the pin map lists them.
        const char *ones = "0-5 8 10-12 14-16 18-19 21-22 24-30 32-33 35-37 39 41-43 47 49 52-55 57 97-98 "
                           "101-102 211 213 215 221 223 225-227 229 231-233 235 237 239 241 244 246-249 254 "
                           "256 258 260 278 285 289-290 292 298-299 301 344-351 361";
        std::array<uint8_t, CELLS> a{};
        const char *p = ones;
        while (*p) {
            char *end;
            long first = std::strtol(p, &end, 10), last = first;
            // strtol leaves end behind the number it read, so a dash there marks a range. Both
            // ends count: "10-12" sets cells 10, 11 and 12.
            if (*end == '-') last = std::strtol(end + 1, &end, 10);
            for (long k = first; k <= last; ++k) a[static_cast<size_t>(k)] = 1;
            p = end;
            while (*p == ' ') ++p;
        }
        return a;
    }();
    return image;
}

} // namespace pinmap

namespace {

// IEEE 1149.1 states.
enum State {
    TLR, RTI, SEL_DR, CAP_DR, SHIFT_DR, EXIT1_DR, PAUSE_DR, EXIT2_DR, UPDATE_DR,
    SEL_IR, CAP_IR, SHIFT_IR, EXIT1_IR, PAUSE_IR, EXIT2_IR, UPDATE_IR,
};

// Indexed by state and then TMS, so the rows must keep the order of the State enum.
constexpr int NEXT[16][2] = {
    {RTI, TLR},           {RTI, SEL_DR},        {CAP_DR, SEL_IR},     {SHIFT_DR, EXIT1_DR},
    {SHIFT_DR, EXIT1_DR}, {PAUSE_DR, UPDATE_DR}, {PAUSE_DR, EXIT2_DR}, {SHIFT_DR, UPDATE_DR},
    {RTI, SEL_DR},        {CAP_IR, TLR},        {SHIFT_IR, EXIT1_IR}, {SHIFT_IR, EXIT1_IR},
    {PAUSE_IR, UPDATE_IR}, {PAUSE_IR, EXIT2_IR}, {SHIFT_IR, UPDATE_IR}, {RTI, SEL_DR},
};


} // namespace

void BusTrace::write(uint8_t value) {
    bool tck = value & 0x02;
    if (tck && !tck_) {
        rising_edge(value & 0x01, (value >> 2) & 1, sampled_);
        sampled_ = false;
    }
    tck_ = tck;
}

void BusTrace::feed(const std::vector<PortAccess> &accesses) {
    for (const PortAccess &a : accesses) {
        if (a.is_read)
            read();
        else
            write(a.value);
    }
}

// Acts on the state that the edge finds and only then moves on. The bit on the edge that leaves
// Shift-DR therefore still counts, as the last cell needs.
void BusTrace::rising_edge(int tms, int tdi, bool sampled) {
    ++cycles;
    switch (state_) {
    case TLR: instruction_ = -1; break;
    case CAP_DR: dr_count_ = dr_samples_ = 0; break;
    case SHIFT_DR:
        // Bits that do not fit are still counted, so the length check in end_dr_scan() sees the
        // true number.
        if (dr_count_ < static_cast<int>(dr_.size())) dr_[static_cast<size_t>(dr_count_)] = static_cast<uint8_t>(tdi);
        ++dr_count_;
        dr_samples_ += sampled ? 1 : 0;
        break;
    case CAP_IR: ir_bits_ = ir_count_ = 0; break;
    case SHIFT_IR: ir_bits_ |= tdi << ir_count_++; break;
    default: break;
    }
    int next = NEXT[state_][tms ? 1 : 0];
    if (next == UPDATE_DR) end_dr_scan();
    if (next == UPDATE_IR) {
        // -2 marks a load that was not three bits long and -1 a reset controller; neither can be
        // mistaken for a loaded value of 0 to 7.
        instruction_ = ir_count_ == 3 ? ir_bits_ : -2;
        instructions_loaded.push_back(instruction_);
    }
    state_ = next;
}

void BusTrace::end_dr_scan() {
    if (dr_count_ != pinmap::CELLS + 1) {
        ++dr_shifts_other;
        return;
    }
    // The first bit shifted in leaves again at the last shift: cell k is the
    // bit shifted k + 1 places after it.
    const uint8_t *cell = &dr_[1];
    ScanSeen s{};
    for (int i = 0; i < 24; ++i) s.address |= uint32_t{cell[pinmap::address_cell(i)]} << i;
    for (int i = 0; i < 16; ++i) s.data = static_cast<uint16_t>(s.data | cell[pinmap::data_out_cell(i)] << i);
    s.ce_n = cell[pinmap::CE_N];
    s.we_n = cell[pinmap::WE_N];
    s.oe_n = cell[pinmap::OE_N];
    s.release_a = cell[pinmap::RELEASE_A];
    s.release_b = cell[pinmap::RELEASE_B];
    s.instruction = instruction_;
    s.samples = dr_samples_;
    s.others_intact = true;
    const auto &init = pinmap::initial_image();
    for (int k = 0; k < pinmap::CELLS; ++k)
        if (!pinmap::is_bus_cell(k) && cell[k] != init[static_cast<size_t>(k)]) s.others_intact = false;
    scans.push_back(s);
    if (keep_images_) {
        images.emplace_back();
        for (int k = 0; k < pinmap::CELLS; ++k) images.back()[static_cast<size_t>(k)] = cell[k];
    }
    bool low = s.ce_n == 0 && s.we_n == 0;
    // A write is recorded when CE# or WE# rises, with the address and data of the scan before,
    // where both were low. Byte address 0xAAA becomes word 0x555. A strobe in the last scan fed
    // gives no write.
    if (strobe_low_ && !low) writes.push_back(WriteSeen{strobe_address_ >> 1, strobe_data_});
    strobe_low_ = low;
    strobe_address_ = s.address;
    strobe_data_ = s.data;
}

BusTrace trace_of(const RecordingPort &rec, bool keep_images) {
    BusTrace t(keep_images);
    t.feed(rec.accesses);
    return t;
}
