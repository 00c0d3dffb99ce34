#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/fault_log.h"
#include "sim/flash_chip.h"
#include "sim/flash_file.h"
#include "sim/l64108_pins.h"
#include "sim/sim_options.h"
#include "sim/tap_state.h"

// The cable's lines as the parallel port carries them: data-register bits
// 0 TMS, 1 TCK, 2 TDI, 3 TRST (low = test reset), status bit 4 TDO.
namespace cable_bits {
constexpr uint8_t TMS = 0x01;
constexpr uint8_t TCK = 0x02;
constexpr uint8_t TDI = 0x04;
constexpr uint8_t TRST = 0x08;
constexpr uint8_t STATUS_TDO = 0x10;
} // namespace cable_bits

// What the L64108 puts on the flash bus.
struct PinLevels {
    uint32_t address;  // byte-address pins A0..A23
    uint16_t data_out; // levels on its data pins when it drives them
    bool data_driven;
    bool ce_n, we_n, oe_n;
};

// A write cycle that reached the flash.
struct BusWrite {
    uint32_t word_address; // on the flash's address lines (A0..A18 for 1 MiB)
    uint16_t data;
    uint64_t time_us; // when the cycle ended
};

// Where the flash's embedded operations take their time from. A null now_us
// means virtual time: one microsecond per cable access.
struct SimTimeSource {
    uint64_t (*now_us)(void *ctx);
    void *ctx;
};

// The receiver behind the cable: the L64108's TAP controller and 372-cell
// boundary register (EXTEST, BYPASS, IDCODE), its flash bus and the flash on
// it. It is driven by the bytes the cable writes to the port's data register
// and answers the status register; everything else follows from those edges.
class Receiver {
  public:
    static constexpr uint32_t INSTRUCTION_EXTEST = 0b000;
    static constexpr uint32_t INSTRUCTION_IDCODE = 0b101;
    static constexpr uint32_t INSTRUCTION_BYPASS = 0b111;

    Receiver();
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;
    ~Receiver();

    // Parses options and opens (creates, locks, loads) the flash file.
    // Returns 0, 1 when the file cannot be used, 2 for a bad option, with a
    // one-line Spanish message in *error.
    int open(const std::string &flash_path, const std::string &options, std::string *error);
    int open(const std::string &flash_path, const SimOptions &options, std::string *error);
    // The same from "FLASHFILE[,OPTION...]", as the sim: cable and the
    // network server take it.
    int open_from_text(const std::string &cable_text, std::string *error);
    // Without a file: erased flash, nothing written back (tests, benchmarks).
    // Another part than the one carried so far is a new, erased flash.
    void configure(const SimOptions &options);

    // The cable's side. One call per port access; each costs a microsecond
    // of virtual time.
    void write_data(uint8_t value);
    uint8_t read_status();

    // Virtual time; the tool's millisecond clock reads it (advancing it by
    // one microsecond per reading, so that spinning waits end).
    void advance_us(uint64_t us) { virtual_us_ += us; }
    uint32_t read_millis() {
        ++virtual_us_;
        return static_cast<uint32_t>(now_us() / 1000);
    }
    uint64_t now_us() const { return time_.now_us ? time_.now_us(time_.ctx) : virtual_us_; }
    uint64_t virtual_us() const { return virtual_us_; }
    void set_time_source(SimTimeSource source) { time_ = source; }

    // The program's end: writes the flash file back, releases its lock and
    // writes the fault summary to standard error when a fault was recorded.
    // Async-signal-safe; only the first call acts. False when the flash file
    // could not be written back (the cause is on standard error by then).
    bool finish();
    void set_fault_summary(bool on) { summary_ = on; }

    // What tests look at.
    TapState tap_state() const { return state_; }
    uint32_t instruction() const { return instruction_; }
    PinLevels pins() const { return pins_; }
    bool flash_drives_bus() const { return flash_drives_; }
    FlashChip &flash() { return *flash_; }
    FaultLog &faults() { return faults_; }
    const FaultLog &faults() const { return faults_; }
    void set_record_writes(bool on) { record_writes_ = on; }
    const std::vector<BusWrite> &writes() const { return writes_; }
    // The update stage of the boundary register (the levels EXTEST puts on the pins).
    uint8_t update_cell(int cell) const { return update_[cell]; }
    const std::string &flash_path() const { return file_.target_path(); }

  private:
    enum class Dr : uint8_t { bypass, idcode, boundary };

    void rising(uint8_t lines);
    void falling();
    void hold_reset();
    void select_instruction(uint32_t instruction);
    void capture_boundary();
    void update_boundary();
    PinLevels decode_pins() const;
    void apply_pins(const PinLevels &next);
    uint16_t bus_level();

    SimOptions options_;
    SimTimeSource time_{nullptr, nullptr};
    uint64_t virtual_us_ = 0;

    // Cable side.
    uint8_t lines_ = 0;                         // last byte on the data register
    uint8_t tdo_ = cable_bits::STATUS_TDO;      // status bit TDO as last presented

    // TAP controller and registers.
    TapState state_ = TapState::test_logic_reset;
    uint32_t instruction_ = INSTRUCTION_IDCODE;
    Dr dr_ = Dr::idcode;
    uint32_t ir_shift_ = 0;
    uint32_t id_shift_ = 0;
    uint8_t bypass_shift_ = 0;
    // The boundary shift stage as a ring: stage k is ring_[(head_ + k) % CELL_COUNT],
    // so one shift moves an index instead of 372 cells.
    uint8_t ring_[l64108::CELL_COUNT];
    int head_ = 0;
    uint8_t update_[l64108::CELL_COUNT];

    // Flash bus.
    PinLevels pins_{};
    bool flash_drives_ = false;
    uint32_t latched_address_ = 0; // word address taken when CE# and WE# went low together
    std::unique_ptr<FlashChip> flash_;
    FaultLog faults_;
    bool record_writes_ = false;
    std::vector<BusWrite> writes_;

    FlashFile file_;
    bool finished_ = false;
    bool summary_ = true;
};

// The per-cycle path, kept inline: a TCK cycle is two of these calls.
inline void Receiver::write_data(uint8_t value) {
    ++virtual_us_;
    value = static_cast<uint8_t>((value & ~options_.bus.cable_low) | options_.bus.cable_high);
    const uint8_t changed = value ^ lines_;
    lines_ = value;
    if (!(value & cable_bits::TRST)) {
        hold_reset();
        return;
    }
    if (changed & cable_bits::TCK) {
        if (value & cable_bits::TCK) rising(value);
        else falling();
    }
}

inline uint8_t Receiver::read_status() {
    ++virtual_us_;
    switch (options_.tdo) {
    case TdoSource::target: return tdo_;
    case TdoSource::stuck_high: return cable_bits::STATUS_TDO;
    case TdoSource::stuck_low: return 0;
    case TdoSource::loop_line: return (lines_ & options_.loop_mask) ? cable_bits::STATUS_TDO : 0;
    }
    return tdo_;
}

// Rising edge: the target acts on its current state with the TMS and TDI it
// samples now, then moves on.
inline void Receiver::rising(uint8_t lines) {
    const uint8_t tdi = (lines & cable_bits::TDI) ? 1 : 0;
    switch (state_) {
    case TapState::capture_dr:
        if (dr_ == Dr::boundary) capture_boundary();
        else if (dr_ == Dr::idcode) id_shift_ = options_.idcode;
        else bypass_shift_ = 0;
        break;
    case TapState::shift_dr:
        // TDI enters at the end away from TDO; the stage nearest TDO leaves.
        if (dr_ == Dr::boundary) {
            ring_[head_] = tdi;
            head_ = head_ + 1 == l64108::CELL_COUNT ? 0 : head_ + 1;
        } else if (dr_ == Dr::idcode) {
            id_shift_ = (id_shift_ >> 1) | (static_cast<uint32_t>(tdi) << 31);
        } else {
            bypass_shift_ = tdi;
        }
        break;
    case TapState::capture_ir: ir_shift_ = 0b001; break;
    case TapState::shift_ir: ir_shift_ = (ir_shift_ >> 1) | (static_cast<uint32_t>(tdi) << 2); break;
    default: break;
    }
    const TapState next = tap_next(state_, lines & cable_bits::TMS);
    if (next == TapState::test_logic_reset && state_ != TapState::test_logic_reset)
        select_instruction(INSTRUCTION_IDCODE);
    state_ = next;
}

// Falling edge: TDO changes, and the update stages take the shifted levels.
inline void Receiver::falling() {
    switch (state_) {
    case TapState::shift_dr: {
        uint8_t bit = dr_ == Dr::boundary ? ring_[head_] : dr_ == Dr::idcode ? (id_shift_ & 1) : bypass_shift_;
        tdo_ = bit ? cable_bits::STATUS_TDO : 0;
        break;
    }
    case TapState::shift_ir: tdo_ = (ir_shift_ & 1) ? cable_bits::STATUS_TDO : 0; break;
    case TapState::update_dr:
        tdo_ = cable_bits::STATUS_TDO;
        if (dr_ == Dr::boundary) update_boundary();
        break;
    case TapState::update_ir:
        tdo_ = cable_bits::STATUS_TDO;
        select_instruction(ir_shift_);
        break;
    default:
        tdo_ = cable_bits::STATUS_TDO; // not shifting: TDO floats, the cable's pull-up reads 1
        break;
    }
}
