#include "adapters/mpsse_queue.h"

namespace {

// Data commands: write on the falling edge, read on the rising edge, LSB first.
constexpr uint8_t BYTES_OUT = 0x19, BITS_OUT = 0x1B, BYTES_OUT_IN = 0x39, BITS_OUT_IN = 0x3B;
constexpr uint8_t TMS_OUT = 0x4B, TMS_OUT_IN = 0x6B;
constexpr uint8_t CLOCK_BITS = 0x8E, CLOCK_BYTES = 0x8F;
constexpr uint8_t SET_LOW = 0x80, SET_HIGH = 0x82;
constexpr int MAX_BYTES_PER_COMMAND = 65536;
constexpr int MAX_TMS_BITS = 7;
// Captured bits closer than this share one read: a few bytes more answer
// cost less than a command per bit.
constexpr int READ_GAP_MERGE = 16;

constexpr uint16_t PIN_TMS = 0x0008;

} // namespace

void MpsseQueue::clear() {
    out_.clear();
    pieces_.clear();
    dests_.clear();
}

void MpsseQueue::tms(uint32_t bits, int count, int tdi, bool read_first, uint8_t *tdo) {
    int at = 0;
    while (at < count) {
        int n = count - at > MAX_TMS_BITS ? MAX_TMS_BITS : count - at;
        bool read = read_first && at == 0;
        out_.push_back(read ? TMS_OUT_IN : TMS_OUT);
        out_.push_back(static_cast<uint8_t>(n - 1));
        out_.push_back(static_cast<uint8_t>(((bits >> at) & ((1u << n) - 1)) | (tdi ? 0x80 : 0)));
        if (read) {
            pieces_.push_back(Piece{static_cast<uint8_t>(n), static_cast<uint32_t>(dests_.size())});
            dests_.push_back(tdo);
            for (int i = 1; i < n; ++i) dests_.push_back(nullptr);
        }
        at += n;
    }
    tms_high_ = (bits >> (count - 1)) & 1;
}

void MpsseQueue::shift(const uint8_t *tdi, int from, int to, bool read, uint8_t *const *dest) {
    while (to - from >= 8) {
        int bytes = (to - from) / 8;
        if (bytes > MAX_BYTES_PER_COMMAND) bytes = MAX_BYTES_PER_COMMAND;
        out_.push_back(read ? BYTES_OUT_IN : BYTES_OUT);
        out_.push_back(static_cast<uint8_t>((bytes - 1) & 0xFF));
        out_.push_back(static_cast<uint8_t>((bytes - 1) >> 8));
        for (int b = 0; b < bytes; ++b) {
            uint8_t v = 0;
            for (int i = 0; i < 8; ++i) v = static_cast<uint8_t>(v | ((tdi[from + 8 * b + i] & 1) << i));
            out_.push_back(v);
            if (read) {
                pieces_.push_back(Piece{8, static_cast<uint32_t>(dests_.size())});
                for (int i = 0; i < 8; ++i) dests_.push_back(dest[from + 8 * b + i]);
            }
        }
        from += 8 * bytes;
    }
    if (to > from) {
        int n = to - from;
        uint8_t v = 0;
        for (int i = 0; i < n; ++i) v = static_cast<uint8_t>(v | ((tdi[from + i] & 1) << i));
        out_.push_back(read ? BITS_OUT_IN : BITS_OUT);
        out_.push_back(static_cast<uint8_t>(n - 1));
        out_.push_back(v);
        if (read) {
            pieces_.push_back(Piece{static_cast<uint8_t>(n), static_cast<uint32_t>(dests_.size())});
            for (int i = 0; i < n; ++i) dests_.push_back(dest[from + i]);
        }
    }
}

void MpsseQueue::tap_reset() {
    tms(0x3F, 6, 1, false, nullptr);
    at_reset_ = true;
}

void MpsseQueue::ir_scan(uint8_t code, int length) {
    // Run-Test/Idle: Select-DR, Select-IR, Capture-IR, Shift-IR (TMS 1 1 0 0),
    // with a TMS 0 before them from Test-Logic-Reset.
    if (at_reset_) tms(0b00110, 5, 1, false, nullptr);
    else tms(0b0011, 4, 1, false, nullptr);
    at_reset_ = false;
    uint8_t bits[8];
    for (int i = 0; i < length; ++i) bits[i] = (code >> i) & 1;
    shift(bits, 0, length - 1, false, nullptr);
    // The last bit with TMS 1 to Exit1-IR, then Update-IR and Run-Test/Idle.
    tms(0b011, 3, bits[length - 1], false, nullptr);
}

void MpsseQueue::dr_scan(const uint8_t *tdi, int bit_count, uint8_t *tdo, const uint16_t *positions,
                         int position_count) {
    if (bit_count <= 0) return;
    // Select-DR, Capture-DR, Shift-DR (TMS 1 0 0).
    if (at_reset_) tms(0b0010, 4, 1, false, nullptr);
    else tms(0b001, 3, 1, false, nullptr);
    at_reset_ = false;
    scratch_.assign(static_cast<size_t>(bit_count), nullptr);
    if (tdo && !positions)
        for (int k = 0; k < bit_count; ++k) scratch_[static_cast<size_t>(k)] = &tdo[k];
    if (tdo && positions)
        for (int i = 0; i < position_count; ++i)
            if (positions[i] < bit_count) scratch_[positions[i]] = &tdo[i];
    const int last = bit_count - 1;
    int at = 0;
    while (at < last) {
        // The next run of wanted bits, gaps of up to READ_GAP_MERGE bits taken in.
        int start = at;
        while (start < last && !scratch_[static_cast<size_t>(start)]) ++start;
        shift(tdi, at, start, false, nullptr);
        if (start >= last) break;
        int end = start + 1, seen = start;
        while (end < last) {
            if (scratch_[static_cast<size_t>(end)]) seen = end;
            else if (end - seen > READ_GAP_MERGE) break;
            ++end;
        }
        end = seen + 1;
        shift(tdi, start, end, true, scratch_.data());
        at = end;
    }
    // The last bit with TMS 1 to Exit1-DR (read there when wanted), then
    // Update-DR and Run-Test/Idle.
    uint8_t *last_dest = scratch_[static_cast<size_t>(last)];
    tms(0b011, 3, tdi[last], last_dest != nullptr, last_dest);
}

void MpsseQueue::idle(int cycles) {
    if (cycles <= 0) return;
    if (at_reset_ || tms_high_) {
        // TMS must be low for the clocks without data: one TMS clock brings it down.
        tms(0, 1, 1, false, nullptr);
        at_reset_ = false;
        --cycles;
    }
    while (cycles >= 8) {
        int bytes = cycles / 8;
        if (bytes > MAX_BYTES_PER_COMMAND) bytes = MAX_BYTES_PER_COMMAND;
        out_.push_back(CLOCK_BYTES);
        out_.push_back(static_cast<uint8_t>((bytes - 1) & 0xFF));
        out_.push_back(static_cast<uint8_t>((bytes - 1) >> 8));
        cycles -= 8 * bytes;
    }
    if (cycles > 0) {
        out_.push_back(CLOCK_BITS);
        out_.push_back(static_cast<uint8_t>(cycles - 1));
    }
}

void MpsseQueue::gpio(uint16_t value, uint16_t direction) {
    out_.push_back(SET_LOW);
    out_.push_back(static_cast<uint8_t>(value));
    out_.push_back(static_cast<uint8_t>(direction));
    out_.push_back(SET_HIGH);
    out_.push_back(static_cast<uint8_t>(value >> 8));
    out_.push_back(static_cast<uint8_t>(direction >> 8));
    tms_high_ = (value & direction & PIN_TMS) != 0;
}

void MpsseQueue::deliver(const uint8_t *answer) {
    for (size_t i = 0; i < pieces_.size(); ++i) {
        const Piece &p = pieces_[i];
        // A read of fewer than 8 bits comes in at the top of its byte.
        const unsigned v = static_cast<unsigned>(answer[i]) >> (8 - p.bits);
        for (int j = 0; j < p.bits; ++j)
            if (uint8_t *d = dests_[p.first + static_cast<uint32_t>(j)]) *d = static_cast<uint8_t>((v >> j) & 1);
    }
    clear();
}
