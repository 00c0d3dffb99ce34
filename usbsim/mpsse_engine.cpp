#include "usbsim/mpsse_engine.h"

#include <algorithm>

namespace {

// The channel's pins, ADBUS0-3.
constexpr uint16_t PIN_TCK = 0x0001, PIN_TDI = 0x0002, PIN_TDO = 0x0004, PIN_TMS = 0x0008;

// Data command bits.
constexpr uint8_t READ_ON_FALLING = 0x04, BIT_MODE = 0x02, LSB_FIRST = 0x08, WRITE_TDI = 0x10,
                  READ_TDO = 0x20, WRITE_TMS = 0x40;

// The answer to a command the engine does not know.
constexpr uint8_t BAD_COMMAND = 0xFA;

} // namespace

void MpsseEngine::attach(Receiver *target, TrstWiring trst) {
    target_ = target;
    trst_ = trst;
    last_lines_ = 0xFF;
    drive_target();
}

void MpsseEngine::reset() {
    mpsse_ = false;
    value_ = 0;
    direction_ = 0; // every pin an input until a bit mode or GPIO command drives it
    partial_.clear();
    stream_left_ = 0;
    host_bound_.clear();
    divisor_ = 0;
    divide_by_5_ = true;
    three_phase_ = false;
    loopback_ = false;
    period_s_ = 1.0 / clock_hz();
}

void MpsseEngine::purge_host_bound() {
    host_bound_.clear();
    run();
}
void MpsseEngine::purge_device_bound() {
    partial_.clear();
    stream_left_ = 0;
}

void MpsseEngine::set_bitmode(uint8_t mode, uint8_t direction) {
    // 0x02 MPSSE; 0x00 back to the serial engine. The bit-bang modes are
    // not emulated: their bytes are taken and dropped, as in serial mode.
    mpsse_ = mode == 0x02;
    partial_.clear();
    stream_left_ = 0;
    if (mode == 0x00) return;
    direction_ = static_cast<uint16_t>((direction_ & 0xFF00) | direction);
    drive_target();
}

double MpsseEngine::clock_hz() const {
    double base = divide_by_5_ ? 12e6 : 60e6;
    double hz = base / ((1.0 + divisor_) * 2.0);
    // Three-phase clocking holds data for three half periods.
    return three_phase_ ? hz * 2.0 / 3.0 : hz;
}

uint16_t MpsseEngine::pin_levels() const {
    // Outputs read as driven, inputs as their pull-ups, TDO as the target puts it.
    uint16_t levels = static_cast<uint16_t>((value_ & direction_) | ~direction_);
    if (!(direction_ & PIN_TDO)) levels = static_cast<uint16_t>(target_tdo() ? levels | PIN_TDO : levels & ~PIN_TDO);
    return levels;
}

uint8_t MpsseEngine::target_lines() const {
    const uint16_t levels = static_cast<uint16_t>((value_ & direction_) | ~direction_);
    uint8_t lines = 0;
    if (levels & PIN_TCK) lines |= cable_bits::TCK;
    if (levels & PIN_TDI) lines |= cable_bits::TDI;
    if (levels & PIN_TMS) lines |= cable_bits::TMS;
    bool trst_high = true;
    if (trst_.data_mask || trst_.oe_mask) {
        bool enabled = true;
        if (trst_.oe_mask == trst_.data_mask) {
            enabled = (direction_ & trst_.oe_mask) != 0; // the pin's own direction
        } else if (trst_.oe_mask) {
            bool oe_level = (levels & trst_.oe_mask) != 0;
            enabled = (direction_ & trst_.oe_mask) && (trst_.oe_active_low ? !oe_level : oe_level);
        }
        // An enabled buffer drives the data pin's level (low when there is
        // none: an open-drain pull-down); a disabled one leaves the pull-up.
        if (enabled) trst_high = trst_.data_mask ? (levels & trst_.data_mask) != 0 : false;
    }
    if (trst_high) lines |= cable_bits::TRST;
    return lines;
}

int MpsseEngine::target_tdo() const {
    if (loopback_) return (value_ & direction_ & PIN_TDI) ? 1 : 0;
    if (!target_) return 1;
    return (target_->read_status() & cable_bits::STATUS_TDO) ? 1 : 0;
}

void MpsseEngine::drive_target() {
    if (!target_) return;
    const uint8_t lines = target_lines();
    fixed_lines_ = static_cast<uint8_t>(lines & cable_bits::TRST);
    if (lines == last_lines_) return;
    const bool trst_low = !(lines & cable_bits::TRST);
    if (trst_low && !trst_was_low_) ++counters_.trst_pulses;
    trst_was_low_ = trst_low;
    last_lines_ = lines;
    target_->write_data(lines);
}

void MpsseEngine::clock_bit(int tdi, int tms, bool write_tdi, bool write_tms, bool read, bool read_falling,
                            int *tdo) {
    if (write_tdi) value_ = static_cast<uint16_t>(tdi ? value_ | PIN_TDI : value_ & ~PIN_TDI);
    if (write_tms) value_ = static_cast<uint16_t>(tms ? value_ | PIN_TMS : value_ & ~PIN_TMS);
    ++counters_.tck;
    counters_.tck_seconds += period_s_;
    if (!target_) {
        if (read) *tdo = target_tdo();
        return;
    }
    const uint16_t rest = value_;
    // The lines with TCK low: TDI and TMS as driven, the rest as last set.
    uint8_t low = fixed_lines_;
    if ((rest & direction_ & PIN_TDI) || !(direction_ & PIN_TDI)) low |= cable_bits::TDI;
    if ((rest & direction_ & PIN_TMS) || !(direction_ & PIN_TMS)) low |= cable_bits::TMS;
    const bool clocks = (direction_ & PIN_TCK) != 0;
    if (low != last_lines_) {
        // The data out while TCK is low (and TRST, when a GPIO moved it).
        const bool trst_low = !(low & cable_bits::TRST);
        if (trst_low && !trst_was_low_) ++counters_.trst_pulses;
        trst_was_low_ = trst_low;
        target_->write_data(low);
    }
    if (read && !read_falling) *tdo = target_tdo();
    if (clocks) {
        target_->write_data(static_cast<uint8_t>(low | cable_bits::TCK)); // rising: the target samples TMS and TDI
        target_->write_data(low);                                        // falling: the target moves TDO
    }
    last_lines_ = low;
    if (read && read_falling) *tdo = target_tdo();
    if (rest & PIN_TCK & direction_) drive_target(); // a TCK that rests high goes back up
}

bool MpsseEngine::no_room_for(size_t answer_bytes) {
    const bool full = host_bound_.size() + answer_bytes > HOST_BOUND_BYTES;
    if (full && !stalled_) ++counters_.host_bound_stalls;
    stalled_ = full;
    return full;
}

void MpsseEngine::answer(uint8_t byte) {
    host_bound_.push_back(byte);
    if (host_bound_.size() > counters_.host_bound_peak) counters_.host_bound_peak = host_bound_.size();
}

void MpsseEngine::bad_command(uint8_t op) {
    answer(BAD_COMMAND);
    answer(op);
}

int MpsseEngine::data_command(const uint8_t *p, size_t available) {
    const uint8_t op = p[0];
    const bool read = op & READ_TDO, falling = op & READ_ON_FALLING, lsb = op & LSB_FIRST;
    if (op & WRITE_TMS) {
        // 1 to 7 TMS bits from bits 0-6, TDI held at bit 7; always bits, LSB first.
        if (!(op & BIT_MODE) || (op & WRITE_TDI)) {
            if (no_room_for(2)) return 0;
            bad_command(op);
            return 1;
        }
        if (available < 3 || (read && no_room_for(1))) return 0;
        const int n = (p[1] & 7) + 1;
        const uint8_t data = p[2];
        uint8_t in = 0;
        for (int i = 0; i < n; ++i) {
            int tdo = 1;
            clock_bit(data >> 7, (data >> i) & 1, true, true, read, falling, &tdo);
            in = static_cast<uint8_t>((in >> 1) | (tdo << 7));
        }
        if (read) answer(in);
        return 3;
    }
    if (!(op & (WRITE_TDI | READ_TDO))) {
        if (no_room_for(2)) return 0;
        bad_command(op);
        return 1;
    }
    const bool write = op & WRITE_TDI;
    if (op & BIT_MODE) {
        const size_t need = write ? 3 : 2;
        if (available < need || (read && no_room_for(1))) return 0;
        const int n = (p[1] & 7) + 1;
        const uint8_t data = write ? p[2] : 0;
        uint8_t in = 0;
        for (int i = 0; i < n; ++i) {
            int tdi = lsb ? (data >> i) & 1 : (data >> (7 - i)) & 1;
            int tdo = 1;
            clock_bit(tdi, 0, write, false, read, falling, &tdo);
            // Bits come in at the top (LSB first) or the bottom (MSB first).
            in = lsb ? static_cast<uint8_t>((in >> 1) | (tdo << 7)) : static_cast<uint8_t>((in << 1) | tdo);
        }
        if (read) answer(in);
        return static_cast<int>(need);
    }
    // Bytes: a command that fits in the buffer runs once it is all there; a
    // longer one runs its bytes as they come. Either stops where the
    // answers fill the buffer towards the host, and goes on from there.
    if (available < 3) return 0;
    const size_t bytes = static_cast<size_t>(p[1] | (p[2] << 8)) + 1;
    const size_t need = 3 + (write ? bytes : 0);
    if (available < need && need <= DEVICE_BOUND_BYTES) return 0;
    stream_op_ = op;
    stream_left_ = bytes;
    return 3;
}

size_t MpsseEngine::stream(const uint8_t *p, size_t available) {
    const uint8_t op = stream_op_;
    const bool read = op & READ_TDO, falling = op & READ_ON_FALLING, lsb = op & LSB_FIRST, write = op & WRITE_TDI;
    size_t used = 0;
    while (stream_left_ > 0) {
        if ((write && used == available) || (read && no_room_for(1))) break;
        const uint8_t data = write ? p[used++] : 0;
        uint8_t in = 0;
        for (int i = 0; i < 8; ++i) {
            int bit = lsb ? i : 7 - i;
            int tdo = 1;
            clock_bit((data >> bit) & 1, 0, write, false, read, falling, &tdo);
            if (tdo) in = static_cast<uint8_t>(in | (1 << bit));
        }
        if (read) answer(in);
        --stream_left_;
    }
    return used;
}

int MpsseEngine::run_command(const uint8_t *p, size_t available) {
    const uint8_t op = p[0];
    if (op < 0x80) return data_command(p, available);
    auto need = [&](size_t n) { return available >= n; };
    switch (op) {
    case 0x80:
    case 0x82: {
        if (!need(3)) return 0;
        const int shift = op == 0x80 ? 0 : 8;
        const uint16_t keep = static_cast<uint16_t>(0xFF00 >> shift);
        value_ = static_cast<uint16_t>((value_ & keep) | (p[1] << shift));
        direction_ = static_cast<uint16_t>((direction_ & keep) | (p[2] << shift));
        drive_target();
        return 3;
    }
    case 0x81:
    case 0x83:
        if (no_room_for(1)) return 0;
        answer(static_cast<uint8_t>(op == 0x81 ? pin_levels() : pin_levels() >> 8));
        return 1;
    case 0x84: loopback_ = true; return 1;
    case 0x85: loopback_ = false; return 1;
    case 0x86:
        if (!need(3)) return 0;
        divisor_ = static_cast<uint16_t>(p[1] | (p[2] << 8));
        period_s_ = 1.0 / clock_hz();
        return 3;
    case 0x87: return 1; // send immediate: everything read is at the host's disposal at once here
    case 0x88:
    case 0x89: return 1; // wait on GPIOL1: the line never moves here, so no wait
    case 0x8A: divide_by_5_ = false; period_s_ = 1.0 / clock_hz(); return 1;
    case 0x8B: divide_by_5_ = true; period_s_ = 1.0 / clock_hz(); return 1;
    case 0x8C: three_phase_ = true; period_s_ = 1.0 / clock_hz(); return 1;
    case 0x8D: three_phase_ = false; period_s_ = 1.0 / clock_hz(); return 1;
    case 0x8E: {
        if (!need(2)) return 0;
        int tdo = 1;
        for (int i = 0; i <= p[1]; ++i) clock_bit(0, 0, false, false, false, false, &tdo);
        return 2;
    }
    case 0x8F:
    case 0x9C:
    case 0x9D: {
        if (!need(3)) return 0;
        const uint32_t bytes = static_cast<uint32_t>(p[1] | (p[2] << 8)) + 1;
        int tdo = 1;
        for (uint32_t i = 0; i < bytes * 8; ++i) clock_bit(0, 0, false, false, false, false, &tdo);
        return 3;
    }
    case 0x94:
    case 0x95: return 1;
    case 0x96:
    case 0x97: return 1; // adaptive clocking: the simulated target needs no RTCK
    case 0x9E: return need(3) ? 3 : 0; // drive-zero pins: the emulated pins are push-pull
    default:
        if (no_room_for(2)) return 0;
        bad_command(op);
        return 1;
    }
}

void MpsseEngine::run() {
    size_t at = 0;
    for (;;) {
        if (stream_left_ > 0) {
            at += stream(partial_.data() + at, partial_.size() - at);
            if (stream_left_ > 0) break; // waits for its bytes, or for the host to read
            continue;
        }
        if (at == partial_.size()) break;
        int used = run_command(partial_.data() + at, partial_.size() - at);
        if (used == 0) break;
        at += static_cast<size_t>(used);
    }
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<long>(at));
}

size_t MpsseEngine::write(const uint8_t *data, size_t length) {
    if (!mpsse_) return length; // the serial engine takes them and drops them
    size_t taken = 0;
    while (taken < length && partial_.size() < DEVICE_BOUND_BYTES) {
        const size_t n = std::min(DEVICE_BOUND_BYTES - partial_.size(), length - taken);
        partial_.insert(partial_.end(), data + taken, data + taken + n);
        taken += n;
        run();
    }
    return taken;
}
