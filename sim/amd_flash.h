#pragma once
#include <cstdint>
#include <vector>

#include "sim/flash_chip.h"

// An AMD-compatible 16-bit NOR flash: the command state machine of the AMD
// command set (unlock cycles at 0x555/0x2AA on A10..A0), CFI query,
// autoselect, unlock bypass, write-buffer programming where the part has a
// buffer, and embedded program and erase that run on the caller's clock.
// Modelled after the write-cycle state machines of the usual flash
// emulators: a cycle counter and a pending command. Without a part it is
// the receiver's own: 1 MiB in 16 uniform sectors of 0x8000 words.
class AmdFlash : public FlashChip {
  public:
    static constexpr uint64_t ERASE_WINDOW_US = 50; // further sector-erase commands are taken this long

    enum class Mode : uint8_t { read_array, autoselect, cfi_query };

    AmdFlash() : AmdFlash(default_sim_part()) {}
    explicit AmdFlash(const SimPart &part);

    // The write-buffer program whose words include this one aborts, once,
    // as a load gone wrong would (DQ1); NO_WORD for none.
    void set_buffer_abort_word(uint32_t word_address) { buffer_abort_word_ = word_address; }
    // A block whose erase exceeds the flash's internal time limit: once
    // the erase time is up, DQ5 reads 1 while DQ6 goes on toggling, and only
    // the reset command (F0) ends the operation; the block keeps its data.
    // -1 for none.
    void set_failing_sector(int block) { failing_sector_ = block; }
    // no-bypass: the part ignores the unlock-bypass entry, as one without it does.
    void set_without_bypass(bool without) { without_bypass_ = without; }

    void write(uint32_t word_address, uint16_t data, uint64_t now_us) override;
    void begin_read(uint64_t now_us) override;
    uint16_t read(uint32_t word_address, uint64_t now_us) override;
    void settle(uint64_t now_us) override;
    bool busy(uint64_t now_us) override {
        settle(now_us);
        return op_ != Op::none;
    }
    Mode mode() const { return mode_; }
    bool unlock_bypass() const { return bypass_; }
    // A write-buffer program aborted: status reads until the abort reset.
    bool buffer_aborted() const { return aborted_; }

  private:
    enum class Op : uint8_t { none, program, buffer_program, erase };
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
        buffer_count,   // 25 taken at the sector: the next cycle is the word count - 1
        buffer_load,    // the words to program, each at its address
        buffer_confirm, // every word loaded: 29 at the sector starts the program
    };
    struct Loaded {
        uint32_t word_address;
        uint16_t data;
    };

    void reset_to_read();
    void command(uint32_t word_address, uint16_t data, uint64_t now_us);
    void buffer_cycle(uint32_t word_address, uint16_t data, uint64_t now_us);
    void abort_buffer(uint16_t last_data);
    void aborted_cycle(uint32_t word_address, uint16_t data, uint64_t now_us);
    void start_program(uint32_t word_address, uint16_t data, uint64_t now_us);
    void start_erase(uint32_t word_address, uint64_t now_us);
    uint16_t status(uint32_t word_address, uint64_t now_us) const;

    uint32_t buffer_abort_word_ = NO_WORD;
    bool buffer_abort_done_ = false;
    int failing_sector_ = -1;
    bool limit_exceeded_ = false; // DQ5: the erase ran past the time limit and hangs until a reset

    Mode mode_ = Mode::read_array;
    Mode cfi_return_ = Mode::read_array;
    Step step_ = Step::idle;
    bool bypass_ = false;
    bool without_bypass_ = false;

    Op op_ = Op::none;
    uint64_t op_end_us_ = 0;
    uint64_t window_end_us_ = 0;   // sector erase: more sectors may still be added
    std::vector<uint8_t> erasing_; // per block: 1 while it is being erased
    int erasing_count_ = 0;
    uint32_t program_address_ = 0;
    uint16_t program_data_ = 0;    // the word whose DQ7 the status shows inverted
    bool toggle_ = false;          // DQ6 and DQ2, flipped at every read while busy

    // Write buffer.
    int buffer_block_ = 0;         // the sector given with 25
    uint32_t buffer_page_ = 0;     // the aligned group of buffer_words words of the first word loaded
    uint32_t buffer_left_ = 0;     // words still to load
    std::vector<Loaded> buffer_;
    bool aborted_ = false;         // write-to-buffer abort: DQ1 until AA, 55, F0
    Step abort_step_ = Step::idle; // how far the abort reset has come
};
