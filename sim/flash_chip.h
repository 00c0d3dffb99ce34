#pragma once
#include <cstdint>
#include <vector>

#include "sim/fault_log.h"
#include "sim/flash_parts.h"

// What every simulated flash part shares, whatever its command set: the
// cell array, the CFI answer, the block layout and the cells' own faults.
// The command state machine on top is the part's (AmdFlash, IntelFlash).
class FlashChip {
  public:
    static constexpr uint32_t CFI_WORDS = 0x80;
    static constexpr uint32_t NO_WORD = 0xFFFFFFFF;

    explicit FlashChip(const SimPart &part);
    virtual ~FlashChip() = default;
    FlashChip(const FlashChip &) = delete;
    FlashChip &operator=(const FlashChip &) = delete;

    const SimPart &part() const { return part_; }
    // The part decodes log2(words) word-address lines; higher ones are not wired.
    uint32_t words() const { return static_cast<uint32_t>(array_.size()); }
    uint32_t address_mask() const { return words() - 1; }

    void set_erase_us(uint64_t us) { erase_us_ = us; }
    // A word whose bits cannot be programmed (stays erased); NO_WORD for none.
    void set_weak_word(uint32_t word_address) { weak_word_ = word_address; }
    // A word whose cells take only at the second program (a slow word the
    // first program left short: that program runs the longest time the
    // part's CFI table gives a word); NO_WORD for none.
    void set_slow_word(uint32_t word_address) { slow_word_ = word_address; }
    // A word whose cells an erase cannot lift: it reads 0000 after every
    // erase of its block; NO_WORD for none.
    void set_stuck_word(uint32_t word_address) { stuck_word_ = word_address; }
    void set_fault_log(FaultLog *log) { faults_ = log; }

    uint16_t *array() { return array_.data(); }
    const uint16_t *array() const { return array_.data(); }
    uint16_t &cfi_word(uint32_t offset) { return cfi_[offset % CFI_WORDS]; }

    // Blocks in address order, 0 .. block_count() - 1.
    int block_count() const { return static_cast<int>(block_first_.size()) - 1; }
    int block_of(uint32_t word_address) const;
    uint32_t block_first_word(int block) const { return block_first_[block]; }
    uint32_t block_words(int block) const { return block_first_[block + 1] - block_first_[block]; }

    // A write cycle: the edge that ended CE# and WE# low together, at time now.
    virtual void write(uint32_t word_address, uint16_t data, uint64_t now_us) = 0;
    // The start of a read cycle (CE# and OE# low with WE# high): the toggle
    // bits of the status move on once per read.
    virtual void begin_read(uint64_t now_us) = 0;
    // What the flash drives on the data bus during the current read.
    virtual uint16_t read(uint32_t word_address, uint64_t now_us) = 0;
    // Finishes an embedded operation whose time is up.
    virtual void settle(uint64_t now_us) = 0;
    virtual bool busy(uint64_t now_us) = 0;

  protected:
    // How long a program of this word runs: the part's typical time; a slow
    // word's first program runs the maximum of the CFI table as it reads now
    // (typical 2^N us at 0x1F, times 2^M at 0x23), so that a command written
    // before then finds the flash busy.
    uint64_t word_program_us(uint32_t word_address) const;
    // The cells of one word take a program: they can only go from 1 to 0;
    // a weak word keeps its erased value, a slow one misses its first program.
    void program_cells(uint32_t word_address, uint16_t data);
    void erase_cells(int block);
    uint16_t cfi_read(uint32_t word_address) const;
    void record_busy_write(uint32_t word_address, uint16_t data, uint64_t now_us) {
        if (faults_) faults_->record(FaultKind::write_while_busy, now_us, word_address, data);
    }

    uint64_t erase_us_;

  private:
    const SimPart &part_;
    std::vector<uint16_t> array_;
    uint16_t cfi_[CFI_WORDS];
    std::vector<uint32_t> block_first_; // block n's first word; one more entry for the end
    FaultLog *faults_ = nullptr;
    uint32_t weak_word_ = NO_WORD;
    uint32_t slow_word_ = NO_WORD;
    bool slow_word_tried_ = false;
    uint32_t stuck_word_ = NO_WORD;
};
