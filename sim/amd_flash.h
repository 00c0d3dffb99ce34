#pragma once
#include <cstdint>
#include <vector>

#include "sim/fault_log.h"

// An AMD-compatible 16-bit NOR flash of 1 MiB: 19 word-address lines, 16
// uniform sectors of 0x8000 words, the command state machine of the AMD
// command set (unlock cycles at 0x555/0x2AA on A10..A0), CFI query,
// autoselect, unlock bypass and embedded program and erase that run on the
// caller's clock. Modelled after the write-cycle state machines of the usual
// flash emulators: a cycle counter and a pending command.
class AmdFlash {
  public:
    static constexpr uint32_t WORDS = 0x80000;
    static constexpr uint32_t ADDRESS_MASK = WORDS - 1;
    static constexpr uint32_t SECTOR_WORDS = 0x8000;
    static constexpr int SECTORS = 16;
    static constexpr int CFI_WORDS = 0x50;
    static constexpr uint16_t MANUFACTURER_ID = 0x0001; // AMD
    static constexpr uint16_t DEVICE_ID = 0x22DA;
    // Typical times of the part (CFI: 2^4 us per word, sector erase on the order of a second).
    static constexpr uint64_t PROGRAM_US = 16;
    static constexpr uint64_t ERASE_WINDOW_US = 50; // further sector-erase commands are taken this long

    enum class Mode : uint8_t { read_array, autoselect, cfi_query };

    AmdFlash();

    void set_erase_us(uint64_t us) { erase_us_ = us; }
    // A word whose bits cannot be programmed (stays erased); WORDS for none.
    void set_weak_word(uint32_t word_address) { weak_word_ = word_address; }
    // A word whose cells take only at the second program (a slow word the
    // first program left short); WORDS for none.
    void set_slow_word(uint32_t word_address) { slow_word_ = word_address; }
    // A sector whose erase exceeds the flash's internal time limit: once
    // the erase time is up, DQ5 reads 1 while DQ6 goes on toggling, and only
    // the reset command (F0) ends the operation; the sector keeps its data.
    // -1 for none.
    void set_failing_sector(int n) { failing_sector_ = n; }
    // A word whose cells an erase cannot lift: it reads 0000 after every
    // erase of its sector; WORDS for none.
    void set_stuck_word(uint32_t word_address) { stuck_word_ = word_address; }
    void set_fault_log(FaultLog *log) { faults_ = log; }

    uint16_t *array() { return array_.data(); }
    const uint16_t *array() const { return array_.data(); }
    uint16_t &cfi_word(uint32_t offset) { return cfi_[offset % CFI_WORDS]; }

    // A write cycle: the edge that ended CE# and WE# low together, at time now.
    void write(uint32_t word_address, uint16_t data, uint64_t now_us);
    // The start of a read cycle (CE# and OE# low with WE# high): the toggle
    // bits of the status move on once per read.
    void begin_read(uint64_t now_us);
    // What the flash drives on the data bus during the current read.
    uint16_t read(uint32_t word_address, uint64_t now_us);

    // Finishes an embedded operation whose time is up.
    void settle(uint64_t now_us);
    bool busy(uint64_t now_us) {
        settle(now_us);
        return op_ != Op::none;
    }
    Mode mode() const { return mode_; }
    bool unlock_bypass() const { return bypass_; }

  private:
    enum class Op : uint8_t { none, program, erase };
    // Where the cycles of a command stand.
    enum class Step : uint8_t {
        idle,           // no cycle of a command taken
        unlock1,        // AA at 555 taken
        unlock2,        // 55 at 2AA taken
        erase_setup,    // 80 taken
        erase_unlock1,  // 80, AA taken
        erase_unlock2,  // 80, AA, 55 taken
        program_data,   // A0 taken: the next cycle is address and data
        bypass_reset,   // in unlock bypass, 90 taken: 00 leaves
    };

    void reset_to_read();
    void command(uint32_t word_address, uint16_t data, uint64_t now_us);
    void start_program(uint32_t word_address, uint16_t data, uint64_t now_us);
    void start_erase(uint32_t word_address, uint64_t now_us);
    uint16_t status(uint32_t word_address, uint64_t now_us) const;

    std::vector<uint16_t> array_;
    uint16_t cfi_[CFI_WORDS];
    FaultLog *faults_ = nullptr;
    uint64_t erase_us_ = 700000;
    uint32_t weak_word_ = WORDS;
    uint32_t slow_word_ = WORDS;
    bool slow_word_tried_ = false;
    int failing_sector_ = -1;
    uint32_t stuck_word_ = WORDS;
    bool limit_exceeded_ = false; // DQ5: the erase ran past the time limit and hangs until a reset

    Mode mode_ = Mode::read_array;
    Mode cfi_return_ = Mode::read_array;
    Step step_ = Step::idle;
    bool bypass_ = false;

    Op op_ = Op::none;
    uint64_t op_end_us_ = 0;
    uint64_t window_end_us_ = 0;   // sector erase: more sectors may still be added
    uint16_t erase_sectors_ = 0;   // bit n: sector n is being erased
    uint32_t program_address_ = 0;
    uint16_t program_data_ = 0;
    bool toggle_ = false;          // DQ6 and DQ2, flipped at every read while busy
};
