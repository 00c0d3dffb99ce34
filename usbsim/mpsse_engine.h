#pragma once
// One channel of an FT2232H in MPSSE mode, as FTDI's AN_108 describes it:
// the command bytes the host sends on the channel's OUT endpoint, the bytes
// it reads back on the IN endpoint, and the channel's pins (ADBUS0 TCK,
// ADBUS1 TDI, ADBUS2 TDO, ADBUS3 TMS, ADBUS4-7 and ACBUS0-7 as GPIO).
//
// The JTAG target on the pins is the simulated receiver (or nothing: TDO
// then reads the pull-up's 1). TCK rests low; in a clock, the data the host
// writes goes out before the rising edge, where the target samples TMS and
// TDI and where a read on the rising edge samples TDO; the target moves TDO
// on the falling edge, where a read on the falling edge samples it.
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/receiver.h"

// Where the target's TRST line is wired: the 16 GPIO bits (ADBUS | ACBUS << 8)
// that carry nTRST, and an output-enable pin in front of its buffer, active
// high (-oe) or low (-noe); an enable on the data pin itself is that pin's
// direction. A line not driven reads high (the pull-up).
struct TrstWiring {
    uint16_t data_mask = 0; // 0: TRST not wired, held high
    uint16_t oe_mask = 0;
    bool oe_active_low = false;
};

struct EngineCounters {
    uint64_t tck = 0;
    double tck_seconds = 0; // each cycle at the clock set when it ran
    uint64_t trst_pulses = 0; // times the target's TRST went low
    uint64_t host_bound_peak = 0; // the most bytes that ever waited for the host
    uint64_t host_bound_stalls = 0; // times the engine stopped for want of room towards the host
};

// The chip's buffers in MPSSE mode, 4 KiB each way per channel. When the
// host leaves 4 KiB of answers unread, the engine stalls: it runs no more
// commands (and takes no more command bytes once the other buffer is full)
// until the host reads.
class MpsseEngine {
  public:
    static constexpr size_t HOST_BOUND_BYTES = 4096;   // answers towards the host
    static constexpr size_t DEVICE_BOUND_BYTES = 4096; // command bytes not yet run

    // target may be null: nothing on the pins.
    void attach(Receiver *target, TrstWiring trst);

    // The control requests that act on the channel.
    void reset();               // SIO reset: MPSSE off, buffers empty, clock as at power-up
    void purge_host_bound();    // drop what waits for the host
    void purge_device_bound();  // drop an incomplete command
    void set_bitmode(uint8_t mode, uint8_t direction);
    void set_latency(uint8_t ms) { latency_ms_ = ms ? ms : 1; }
    uint8_t latency() const { return latency_ms_; }

    // Bytes from the host. Commands may straddle calls. Returns how many
    // were taken: fewer than length once the engine stalls with its
    // device-bound buffer full.
    size_t write(const uint8_t *data, size_t length);

    // What waits for the host (data bytes, without the status bytes).
    std::deque<uint8_t> &host_bound() { return host_bound_; }
    // The host took some of it: a stalled engine goes on.
    void resume() { run(); }

    const EngineCounters &counters() const { return counters_; }
    double clock_hz() const;

  private:
    void run();
    int run_command(const uint8_t *p, size_t available); // bytes used, 0 when incomplete or stalled
    size_t stream(const uint8_t *p, size_t available);    // a byte-mode data command's bytes; bytes used
    bool no_room_for(size_t answer_bytes); // true: the engine stalls (counted once per stall)
    void answer(uint8_t byte);
    int data_command(const uint8_t *p, size_t available);
    void clock_bit(int tdi, int tms, bool write_tdi, bool write_tms, bool read, bool read_falling, int *tdo);
    uint8_t target_lines() const;
    int target_tdo() const;
    void drive_target();
    uint16_t pin_levels() const;
    void bad_command(uint8_t op);

    Receiver *target_ = nullptr;
    TrstWiring trst_;
    bool mpsse_ = false;
    uint8_t latency_ms_ = 16;
    uint16_t value_ = 0, direction_ = 0; // ADBUS | ACBUS << 8
    uint16_t divisor_ = 0;
    bool divide_by_5_ = true;
    bool three_phase_ = false;
    bool loopback_ = false;
    double period_s_ = 1.0 / 6e6; // of the clock set
    std::vector<uint8_t> partial_;
    // A byte-mode data command under way: its opcode and the bytes it still clocks.
    uint8_t stream_op_ = 0;
    size_t stream_left_ = 0;
    bool stalled_ = false;
    std::deque<uint8_t> host_bound_;
    EngineCounters counters_;
    uint8_t last_lines_ = 0xFF;
    uint8_t fixed_lines_ = cable_bits::TRST; // the target's TRST as the GPIO pins set it
    bool trst_was_low_ = false;
};
