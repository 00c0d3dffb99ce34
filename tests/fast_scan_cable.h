#pragma once
// A cable that scans by itself at the pace of a USB adapter clocking TCK at
// 30 MHz (or another clock), over the simulated receiver a SimFixture opened: every scan the
// tool hands it is played into the receiver cycle by cycle, the receiver's
// flash runs on that TCK time (30 cycles a microsecond), and what the tool
// asked of the cable is kept as a trace of bus cycles: the writes the flash
// took, the read cycles, the idle clocks, the round trips (flushes) and the
// TRST calls, each at the TCK count where it happened.
#include <cstdint>
#include <vector>

struct CableEvent {
    enum Kind : uint8_t { write, read, idle, flush, trst, tap_reset };
    Kind kind;
    uint64_t tck;          // TCK cycles clocked before it
    uint32_t word_address; // write, read
    uint16_t data;         // write
    uint32_t count;        // idle: its cycles; trst: the level
};

class FastScanCable {
  public:
    // Installs itself in place of the sim: cable's port (which comes back
    // when it goes). has_trst: the board carries a TRST line.
    explicit FastScanCable(bool has_trst, uint32_t mhz = 30);
    ~FastScanCable();
    FastScanCable(const FastScanCable &) = delete;
    FastScanCable &operator=(const FastScanCable &) = delete;

    std::vector<CableEvent> events;
    uint64_t tck = 0;
    // The receiver's time, in microseconds.
    uint64_t now_us() const;
    uint64_t accesses_per_us() const { return accesses_per_us_; }

    // Called by the cable's faces.
    void tap_reset();
    void trst(int level);
    void ir_scan(uint8_t code);
    void dr_scan(const uint8_t *tdi, int bit_count, uint8_t *tdo, const uint16_t *positions, int position_count);
    void idle(int cycles);
    void flush();

  private:
    void clock(int tms, int tdi);
    void leave_reset();
    void bus_levels(const uint8_t *cells);

    bool has_trst_;
    bool trst_high_ = true;
    bool at_reset_ = true;
    bool strobe_low_ = false; // the last scan left CE# and WE# low
    uint32_t strobe_address_ = 0;
    uint16_t strobe_data_ = 0;
    uint32_t former_period_ns_;
    uint64_t accesses_per_us_;
};
