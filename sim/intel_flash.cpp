/*
 * Runs the command state machine on simulated time, with no timer of its own. A write first
 * settles any operation whose time is up, then goes to the busy check, to a pending second cycle
 * or to a new command, in that order. A program or erase is only noted with its end time; the
 * cells or error bits change at the first settle from then on. Error bits pile up until a clear
 * command, and the mode picks what reads return.
 */
#include "sim/intel_flash.h"

// The base is built first, so block_count() already knows the layout here.
IntelFlash::IntelFlash(const SimPart &part)
    : FlashChip(part), lock_(block_count(), part.locked_at_power_up ? LOCKED : 0) {}

void IntelFlash::settle(uint64_t now_us) {
    if (op_ == Op::none || now_us < op_end_us_) return;
    if (op_ == Op::program) {
        if (op_fails_) errors_ |= SR4_PROGRAM_ERROR;
        else program_cells(op_address_, op_data_);
    } else {
        if (op_fails_) errors_ |= SR5_ERASE_ERROR;
        else erase_cells(block_of(op_address_));
    }
    op_ = Op::none;
}

void IntelFlash::write(uint32_t word_address, uint16_t data, uint64_t now_us) {
    word_address &= address_mask();
    settle(now_us);
    const uint8_t code = static_cast<uint8_t>(data);
    if (op_ != Op::none) {
        // While the state machine works it takes only read status.
        if (code == 0x70) mode_ = Mode::read_status;
        else record_busy_write(word_address, data, now_us);
        return;
    }
    // A pending setup takes whatever comes next: FF after 40 is data to program, not a return to
    // the array.
    if (step_ != Step::idle) {
        second_cycle(word_address, data, now_us);
        return;
    }
    command(word_address, code);
}

void IntelFlash::command(uint32_t word_address, uint8_t code) {
    (void)word_address; // one-cycle commands are taken at any address
    switch (code) {
    case 0xFF: mode_ = Mode::read_array; return;
    case 0x70: mode_ = Mode::read_status; return;
    // The read mode stays, so a part reading status goes on doing so.
    case 0x50: errors_ = 0; return;
    case 0x90: mode_ = Mode::read_identifier; return;
    case 0x98: mode_ = Mode::cfi_query; return;
    case 0x40:
    case 0x10: step_ = Step::program_setup; return;
    case 0x20: step_ = Step::erase_setup; return;
    case 0x60:
        // A part without lock bits (WP# and Vpp protect it) defines no 60.
        if (part().locked_at_power_up) step_ = Step::lock_setup;
        return;
    default: return; // a code the part does not define changes nothing
    }
}

void IntelFlash::second_cycle(uint32_t word_address, uint16_t data, uint64_t now_us) {
    const Step step = step_;
    const int block = block_of(word_address);
    const uint8_t code = static_cast<uint8_t>(data);
    // Cleared before the switch, so that refused commands also leave the part ready for a new one.
    step_ = Step::idle;
    mode_ = Mode::read_status; // what every two-cycle command leaves the part reading
    switch (step) {
    case Step::program_setup:
        if (locked(block)) {
            errors_ |= SR1_LOCKED | SR4_PROGRAM_ERROR;
            return;
        }
        op_ = Op::program;
        op_end_us_ = now_us + word_program_us(word_address);
        op_address_ = word_address;
        op_data_ = data;
        // Decided now but reported at settle, so a failing program still keeps the part busy for
        // its full time.
        op_fails_ = word_address == program_fail_word_;
        return;
    case Step::erase_setup:
        if (code != 0xD0) {
            errors_ |= SR4_PROGRAM_ERROR | SR5_ERASE_ERROR; // a command sequence error
            return;
        }
        if (locked(block)) {
            errors_ |= SR1_LOCKED | SR5_ERASE_ERROR;
            return;
        }
        op_ = Op::erase;
        op_end_us_ = now_us + erase_us_;
        op_address_ = block_first_word(block);
        // Without the NO_WORD test the mask in block_of would make the last block fail.
        op_fails_ = erase_fail_word_ != NO_WORD && block_of(erase_fail_word_) == block;
        return;
    case Step::lock_setup:
        switch (code) {
        case 0x01: lock_[block] |= LOCKED; return;
        case 0xD0:
            // Unlocking a locked-down block is ignored and sets no error bit.
            if (!locked_down(block)) lock_[block] &= static_cast<uint8_t>(~LOCKED);
            return;
        case 0x2F: lock_[block] |= LOCKED | LOCKED_DOWN; return;
        default: errors_ |= SR4_PROGRAM_ERROR | SR5_ERASE_ERROR; return;
        }
    case Step::idle: return;
    }
}

void IntelFlash::begin_read(uint64_t now_us) { settle(now_us); }

// A program refused by a lock starts no operation, so with no earlier errors it reads 0x80 | 0x12
// = 0x92 at once.
uint16_t IntelFlash::status() const { return static_cast<uint16_t>((op_ == Op::none ? SR7_READY : 0) | errors_); }

uint16_t IntelFlash::read(uint32_t word_address, uint64_t now_us) {
    word_address &= address_mask();
    settle(now_us);
    switch (mode_) {
    case Mode::read_array: return array()[word_address];
    case Mode::read_status: return status();
    case Mode::read_identifier:
        switch (word_address & 0xFF) {
        case 0x00: return part().manufacturer_id;
        case 0x01: return part().device_id[0];
        // The full address picks the block; the word reads 1 when locked, 3 when locked down too.
        case 0x02: return lock_[block_of(word_address)]; // at each block's base + 2
        default: return 0x0000;
        }
    case Mode::cfi_query: return cfi_read(word_address);
    }
    return 0xFFFF;
}
