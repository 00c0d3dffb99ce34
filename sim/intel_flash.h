#pragma once
#include <cstdint>
#include <vector>

#include "sim/flash_chip.h"

// A 16-bit NOR flash of Intel's command set, as the boot-block parts have
// it: one-cycle commands at any address (FF read array, 70 read status, 50
// clear status, 90 read identifier, 98 CFI query), two-cycle word program
// (40 or 10, then address and data) and block erase (20, then D0 at the
// block), a status register instead of toggle bits, and the individual
// block locking of the C3 family (60 then 01 lock, D0 unlock, 2F lock-down),
// every block locked at power-up where the part says so. WP# is taken as
// tied low: a locked-down block stays locked until power-down.
class IntelFlash : public FlashChip {
  public:
    // Status register bits.
    static constexpr uint16_t SR7_READY = 0x80;
    static constexpr uint16_t SR5_ERASE_ERROR = 0x20;
    static constexpr uint16_t SR4_PROGRAM_ERROR = 0x10;
    static constexpr uint16_t SR3_VPP_LOW = 0x08;
    static constexpr uint16_t SR1_LOCKED = 0x02;

    enum class Mode : uint8_t { read_array, read_status, read_identifier, cfi_query };

    explicit IntelFlash(const SimPart &part);

    // Programs of this word fail (SR4) and leave it as it was; NO_WORD for none.
    void set_program_fail_word(uint32_t word_address) { program_fail_word_ = word_address; }
    // Erases of the block holding this word fail (SR5) and leave it as it was.
    void set_erase_fail_word(uint32_t word_address) { erase_fail_word_ = word_address; }
    // The block holding this word is locked down, as a boot loader that ran
    // before the cable took over may leave its own block: with WP# low no
    // unlock reaches it until power-down.
    void lock_down_block_of(uint32_t word_address) { lock_[block_of(word_address & address_mask())] |= LOCKED | LOCKED_DOWN; }

    void write(uint32_t word_address, uint16_t data, uint64_t now_us) override;
    void begin_read(uint64_t now_us) override;
    uint16_t read(uint32_t word_address, uint64_t now_us) override;
    void settle(uint64_t now_us) override;
    bool busy(uint64_t now_us) override {
        settle(now_us);
        return op_ != Op::none;
    }
    Mode mode() const { return mode_; }
    bool locked(int block) const { return (lock_[block] & LOCKED) != 0; }
    bool locked_down(int block) const { return (lock_[block] & LOCKED_DOWN) != 0; }

  private:
    enum class Op : uint8_t { none, program, erase };
    enum class Step : uint8_t { idle, program_setup, erase_setup, lock_setup };
    static constexpr uint8_t LOCKED = 0x01, LOCKED_DOWN = 0x02; // as the identifier's lock word has them

    void command(uint32_t word_address, uint8_t code);
    void second_cycle(uint32_t word_address, uint16_t data, uint64_t now_us);
    uint16_t status() const;

    uint32_t program_fail_word_ = NO_WORD;
    uint32_t erase_fail_word_ = NO_WORD;

    Mode mode_ = Mode::read_array;
    Step step_ = Step::idle;
    uint16_t errors_ = 0; // SR5, SR4, SR3, SR1 until cleared with 50
    std::vector<uint8_t> lock_;

    Op op_ = Op::none;
    uint64_t op_end_us_ = 0;
    uint32_t op_address_ = 0;
    uint16_t op_data_ = 0;
    bool op_fails_ = false;
};
