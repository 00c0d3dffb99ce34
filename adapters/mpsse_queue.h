#pragma once
// JTAG scans as MPSSE commands (FTDI AN_108), queued for one large USB
// write: TDI goes out on the falling edge and TDO is read on the rising
// edge, least significant bit first. TDO is clocked in only where the
// caller wants captured bits; every other bit goes out with a write-only
// command. The answer bytes of the queued reads are handed back with
// deliver(), which puts each captured bit in its place.
#include <cstddef>
#include <cstdint>
#include <vector>

class MpsseQueue {
  public:
    // The TAP state after the queued commands: in Run-Test/Idle, or in
    // Test-Logic-Reset (after a reset by TMS or TRST).
    void set_at_reset(bool at_reset) { at_reset_ = at_reset; }

    void tap_reset();
    void ir_scan(uint8_t code, int length);
    // tdo null: nothing read. positions null: every bit; else only those.
    void dr_scan(const uint8_t *tdi, int bit_count, uint8_t *tdo, const uint16_t *positions, int position_count);
    void idle(int cycles);
    void gpio(uint16_t value, uint16_t direction);
    void raw(uint8_t byte) { out_.push_back(byte); }

    // What to write, and how many bytes come back for it.
    const std::vector<uint8_t> &bytes() const { return out_; }
    size_t answer_bytes() const { return pieces_.size(); }
    // Puts the answer of every queued read in place and empties the queue.
    void deliver(const uint8_t *answer);
    void clear();

  private:
    struct Piece {
        uint8_t bits;       // bits in this answer byte
        uint32_t first;     // its first destination in dests_
    };
    void tms(uint32_t bits, int count, int tdi, bool read_first, uint8_t *tdo);
    void shift(const uint8_t *tdi, int from, int to, bool read, uint8_t *const *dest);
    void enter_from_reset();

    std::vector<uint8_t> out_;
    std::vector<Piece> pieces_;
    std::vector<uint8_t *> dests_; // null: a bit read but not wanted
    std::vector<uint8_t *> scratch_;
    bool at_reset_ = true;
    bool tms_high_ = true; // the level the TMS pin holds between commands
};
