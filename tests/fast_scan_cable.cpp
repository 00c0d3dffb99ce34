/*
 * Turns scan requests into explicit TMS and TDI cycles on the simulated receiver's port, starting
 * and ending in Run-Test/Idle, and logs what they do on the flash bus. The free functions forward
 * the cable's callbacks to one live object through active, which the receiver's time source also
 * reads. Clocked cycles add to tck, which stamps the events. After a reset, at_reset_ makes the
 * next scan or idle spend one extra cycle leaving Test-Logic-Reset.
 */
#include "tests/fast_scan_cable.h"

#include "cable/cable_sim.h"
#include "cable/port.h"
#include "cable/scan_cable.h"
#include "cable/tck_period.h"
#include "sim/receiver.h"
#include "tests/bus_trace.h"

namespace {

FastScanCable *active = nullptr;

// Two port accesses per TCK cycle, each a microsecond of the receiver's
// virtual time: 60 of them make one microsecond at 30 MHz.
uint64_t tck_time_us(void *) { return sim_receiver()->virtual_us() / active->accesses_per_us(); }

void face_tap_reset(void *) { active->tap_reset(); }
void face_trst(void *, int level) { active->trst(level); }
void face_ir(void *, uint8_t code) { active->ir_scan(code); }
void face_dr(void *, const uint8_t *tdi, int bits, uint8_t *tdo, const uint16_t *positions, int count) {
    active->dr_scan(tdi, bits, tdo, positions, count);
}
void face_idle(void *, int cycles) { active->idle(cycles); }
void face_flush(void *) { active->flush(); }

} // namespace

// active is set before the time source is handed over, because tck_time_us dereferences it. mhz
// must not be zero, since it is a divisor here and, doubled, in the time source. At 30 the period
// becomes 33 ns.
FastScanCable::FastScanCable(bool has_trst, uint32_t mhz)
    : has_trst_(has_trst), former_period_ns_(scan_level_tck_period_ns), accesses_per_us_(2 * uint64_t{mhz}) {
    active = this;
    sim_receiver()->set_time_source(SimTimeSource{tck_time_us, nullptr});
    ScanCable face{face_tap_reset, face_trst, face_ir, face_dr, face_idle, face_flush, nullptr};
    face.lacks_trst = !has_trst;
    install_scan_cable(face);
    // As the ftdi cable sets it: the period rounded down.
    scan_level_tck_period_ns = 1000 / mhz;
}

// The time source is withdrawn before active is cleared, as it would otherwise follow a null
// pointer. With no receiver open, both that step and the port are skipped.
FastScanCable::~FastScanCable() {
    remove_scan_cable();
    scan_level_tck_period_ns = former_period_ns_;
    if (Receiver *r = sim_receiver()) {
        r->set_time_source(SimTimeSource{nullptr, nullptr});
        port = sim_port(r);
    }
    active = nullptr;
}

void FastScanCable::clock(int tms, int tdi) {
    Receiver &r = *sim_receiver();
    const uint8_t v = static_cast<uint8_t>((tms ? cable_bits::TMS : 0) | (tdi ? cable_bits::TDI : 0) |
                                           (trst_high_ ? cable_bits::TRST : 0));
    r.write_data(v);
    r.write_data(v | cable_bits::TCK);
    ++tck;
}

void FastScanCable::leave_reset() {
    if (!at_reset_) return;
    clock(0, 1); // Test-Logic-Reset to Run-Test/Idle
    at_reset_ = false;
}

void FastScanCable::tap_reset() {
    events.push_back(CableEvent{CableEvent::tap_reset, tck, 0, 0, 0});
    for (int i = 0; i < 6; ++i) clock(1, 1);
    at_reset_ = true;
}

// Without a TRST line, level 0 becomes a tap_reset and logs both events, while level 1 is only
// logged.
void FastScanCable::trst(int level) {
    events.push_back(CableEvent{CableEvent::trst, tck, 0, 0, static_cast<uint32_t>(level)});
    if (!has_trst_) {
        if (level == 0) tap_reset();
        return;
    }
    trst_high_ = level != 0;
    clock(0, 0);
    at_reset_ = true;
}

void FastScanCable::ir_scan(uint8_t code) {
    leave_reset();
    clock(1, 1); // Select-DR
    clock(1, 1); // Select-IR
    clock(0, 1); // Capture-IR
    clock(0, 1); // Shift-IR
    // Three bits, lowest first, with TMS high on the last to leave Shift-IR: code 6 sends 0, 1, 1.
    for (int i = 0; i < 3; ++i) clock(i == 2, (code >> i) & 1);
    clock(1, 1); // Update-IR
    clock(0, 1); // Run-Test/Idle
}

void FastScanCable::dr_scan(const uint8_t *tdi, int bit_count, uint8_t *tdo, const uint16_t *positions,
                            int position_count) {
    if (bit_count <= 0) return;
    leave_reset();
    Receiver &r = *sim_receiver();
    clock(1, 1); // Select-DR
    clock(0, 1); // Capture-DR
    clock(0, 1); // its edge captures; Shift-DR
    int next = 0;
    for (int k = 0; k < bit_count; ++k) {
        const int tms = k == bit_count - 1;
        const uint8_t v = static_cast<uint8_t>((tms ? cable_bits::TMS : 0) | (tdi[k] ? cable_bits::TDI : 0) |
                                               (trst_high_ ? cable_bits::TRST : 0));
        r.write_data(v);
        // Read with TCK low, before this bit's rising edge shifts the register on.
        const uint8_t bit = (r.read_status() & cable_bits::STATUS_TDO) ? 1 : 0;
        r.write_data(v | cable_bits::TCK);
        ++tck;
        if (!tdo) continue;
        // positions must rise strictly, as next moves on only at a match: {2, 5} puts bit 2 in
        // tdo[0] and bit 5 in tdo[1], while a repeated position would hold up the rest.
        if (!positions) {
            tdo[k] = bit;
        } else if (next < position_count && positions[next] == k) {
            tdo[next++] = bit;
        }
    }
    clock(1, 1); // Update-DR
    clock(0, 1); // Run-Test/Idle
    if (bit_count == pinmap::CELLS) bus_levels(tdi);
}

void FastScanCable::bus_levels(const uint8_t *cells) {
    uint32_t address = 0;
    uint16_t data = 0;
    for (int i = 0; i < 24; ++i) address |= uint32_t{cells[pinmap::address_cell(i)]} << i;
    for (int i = 0; i < 16; ++i) data = static_cast<uint16_t>(data | cells[pinmap::data_out_cell(i)] << i);
    const bool ce_low = cells[pinmap::CE_N] == 0, we_low = cells[pinmap::WE_N] == 0, oe_low = cells[pinmap::OE_N] == 0;
    const bool low = ce_low && we_low;
    // A write counts once CE# or WE# is high again, so it takes the address and data of the
    // previous scan, not this one. Byte address 0x30000 is logged as word 0x18000.
    if (strobe_low_ && !low) events.push_back(CableEvent{CableEvent::write, tck, strobe_address_ >> 1, strobe_data_, 0});
    if (ce_low && oe_low) events.push_back(CableEvent{CableEvent::read, tck, address >> 1, 0, 0});
    strobe_low_ = low;
    strobe_address_ = address;
    strobe_data_ = data;
}

// Each cycle costs two accesses, as in clock: 300 cycles at 30 MHz advance 600 virtual
// microseconds, which the time source divides by 60 to give 10.
void FastScanCable::idle(int cycles) {
    if (cycles <= 0) return;
    leave_reset();
    events.push_back(CableEvent{CableEvent::idle, tck, 0, 0, static_cast<uint32_t>(cycles)});
    // Run-Test/Idle with TMS low changes nothing on the pins: only time passes.
    sim_receiver()->advance_us(2 * static_cast<uint64_t>(cycles));
    tck += static_cast<uint64_t>(cycles);
}

uint64_t FastScanCable::now_us() const { return sim_receiver()->now_us(); }

// Scans have already run when they return, so nothing is waiting here.
void FastScanCable::flush() { events.push_back(CableEvent{CableEvent::flush, tck, 0, 0, 0}); }
