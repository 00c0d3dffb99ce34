#include "sim/amd_flash.h"

namespace {

// Unlock and command cycles decode A10..A0 and DQ7..DQ0 only.
constexpr uint32_t COMMAND_ADDRESS_MASK = 0x7FF;
constexpr uint32_t UNLOCK_ADDRESS_1 = 0x555;
constexpr uint32_t UNLOCK_ADDRESS_2 = 0x2AA;
constexpr uint32_t CFI_ENTRY_ADDRESS = 0x55;

// Status bits while an embedded operation runs.
constexpr uint16_t DQ7 = 0x80, DQ6 = 0x40, DQ5 = 0x20, DQ3 = 0x08, DQ2 = 0x04, DQ1 = 0x02;

} // namespace

// The base is built first, so block_count() already answers for this part when erasing_ gets its
// one flag per block.
AmdFlash::AmdFlash(const SimPart &part) : FlashChip(part), erasing_(block_count(), 0) {
    buffer_.reserve(part.buffer_words);
}

// Clears the decoder's state only. op_, the erase flags and aborted_ stay as they are, so callers
// that end an operation or an abort clear those themselves.
void AmdFlash::reset_to_read() {
    mode_ = Mode::read_array;
    step_ = Step::idle;
    bypass_ = false;
}

// An operation counts as finished at op_end_us_ itself, not one microsecond later. Calling this
// again with the same time changes nothing more.
void AmdFlash::settle(uint64_t now_us) {
    if (op_ == Op::none || now_us < op_end_us_) return;
    if (op_ == Op::program) {
        program_cells(program_address_, program_data_);
    } else if (op_ == Op::buffer_program) {
        for (const Loaded &l : buffer_) program_cells(l.word_address, l.data);
        buffer_.clear();
    } else {
        // One failing sector holds back the whole set: the return comes before any block is
        // erased, and op_ stays at erase so that reads go on giving status. The range test keeps
        // the default of -1 from being used as an index.
        if (failing_sector_ >= 0 && failing_sector_ < block_count() && erasing_[failing_sector_]) {
            // The embedded erase gives up: busy until a reset, nothing erased.
            limit_exceeded_ = true;
            return;
        }
        for (int b = 0; b < block_count(); ++b)
            if (erasing_[b]) erase_cells(b);
        std::fill(erasing_.begin(), erasing_.end(), 0);
        erasing_count_ = 0;
        mode_ = Mode::read_array;
    }
    op_ = Op::none;
}

void AmdFlash::write(uint32_t word_address, uint16_t data, uint64_t now_us) {
    word_address &= address_mask();
    settle(now_us);
    // Tested after settle, which may have set the limit at this very write. An F0 that comes
    // earlier in the erase falls through to the busy record and ends nothing.
    if (limit_exceeded_ && (data & 0xFF) == 0xF0) {
        // Only the reset command takes the flash out of a failed operation.
        limit_exceeded_ = false;
        op_ = Op::none;
        std::fill(erasing_.begin(), erasing_.end(), 0);
        erasing_count_ = 0;
        reset_to_read();
        return;
    }
    // The bare 30 needs no unlock cycles here, but must come before window_end_us_; at that exact
    // time it is already a write to a busy flash.
    if (op_ == Op::erase && now_us < window_end_us_ && (data & 0xFF) == 0x30) {
        // Within the window after a sector-erase command more sectors join the erase.
        start_erase(word_address, now_us);
        return;
    }
    if (op_ != Op::none) {
        record_busy_write(word_address, data, now_us);
        return;
    }
    if (aborted_) {
        aborted_cycle(word_address, data, now_us);
        return;
    }
    command(word_address, data, now_us);
}

void AmdFlash::command(uint32_t word_address, uint16_t data, uint64_t now_us) {
    const uint32_t a = word_address & COMMAND_ADDRESS_MASK;
    const uint8_t d = static_cast<uint8_t>(data);

    if (step_ == Step::program_data) {
        step_ = Step::idle;
        start_program(word_address, data, now_us);
        return;
    }
    if (step_ == Step::buffer_count || step_ == Step::buffer_load || step_ == Step::buffer_confirm) {
        buffer_cycle(word_address, data, now_us);
        return;
    }
    if (bypass_) {
        // In unlock bypass only the short program command and the two-cycle
        // exit are valid; anything else (F0 included) drops back to read mode.
        if (step_ == Step::bypass_reset) {
            reset_to_read();
        } else if (d == 0xA0) {
            step_ = Step::program_data;
        } else if (d == 0x90) {
            step_ = Step::bypass_reset;
        } else {
            reset_to_read();
        }
        return;
    }
    if (mode_ == Mode::cfi_query) {
        if (d == 0xF0) {
            mode_ = cfi_return_;
            step_ = Step::idle;
        } else if (!(a == CFI_ENTRY_ADDRESS && d == 0x98)) {
            reset_to_read();
        }
        return;
    }
    switch (step_) {
    case Step::idle:
        if (a == UNLOCK_ADDRESS_1 && d == 0xAA) {
            step_ = Step::unlock1;
        } else if (a == CFI_ENTRY_ADDRESS && d == 0x98) {
            cfi_return_ = mode_;
            mode_ = Mode::cfi_query;
        } else {
            reset_to_read(); // F0, and any write that starts no command
        }
        return;
    case Step::unlock1:
        if (a == UNLOCK_ADDRESS_2 && d == 0x55) step_ = Step::unlock2;
        else reset_to_read();
        return;
    case Step::unlock2:
        if (d == 0x25 && part().buffer_words > 0) {
            // Write to buffer: this cycle names the sector, not 555.
            step_ = Step::buffer_count;
            mode_ = Mode::read_array;
            buffer_block_ = block_of(word_address);
            buffer_.clear();
            return;
        }
        if (a != UNLOCK_ADDRESS_1) {
            reset_to_read();
            return;
        }
        switch (d) {
        case 0x90: mode_ = Mode::autoselect; step_ = Step::idle; return;
        case 0xA0: step_ = Step::program_data; return;
        case 0x20:
            reset_to_read();
            bypass_ = part().unlock_bypass && !without_bypass_;
            return;
        case 0x80: step_ = Step::erase_setup; return;
        default: reset_to_read(); return;
        }
    case Step::erase_setup:
        if (a == UNLOCK_ADDRESS_1 && d == 0xAA) step_ = Step::erase_unlock1;
        else reset_to_read();
        return;
    case Step::erase_unlock1:
        if (a == UNLOCK_ADDRESS_2 && d == 0x55) step_ = Step::erase_unlock2;
        else reset_to_read();
        return;
    case Step::erase_unlock2:
        step_ = Step::idle;
        if (d == 0x30) {
            start_erase(word_address, now_us);
        } else if (d == 0x10 && a == UNLOCK_ADDRESS_1) {
            for (int b = 0; b < block_count(); ++b) start_erase(block_first_word(b), now_us);
        } else {
            reset_to_read();
        }
        return;
    case Step::program_data:
    case Step::bypass_reset:
    case Step::buffer_count:
    case Step::buffer_load:
    case Step::buffer_confirm:
        reset_to_read();
        return;
    }
}

// The cycles after 25: the count at the sector, the words, all in one page
// of the buffer's size within that sector, then 29 at the sector. Anything
// else aborts the load, as the part's datasheet lists.
void AmdFlash::buffer_cycle(uint32_t word_address, uint16_t data, uint64_t now_us) {
    // Never zero here, because 25 is taken only when the part has a buffer; the page divisions
    // below rely on that.
    const uint32_t size = part().buffer_words;
    const bool in_sector = block_of(word_address) == buffer_block_;
    switch (step_) {
    case Step::buffer_count:
        // The cycle carries the count less one: with a buffer of 16 words, 15 announces 16 words
        // and 16 aborts.
        if (!in_sector || data >= size) return abort_buffer(data);
        buffer_left_ = uint32_t{data} + 1;
        step_ = Step::buffer_load;
        return;
    case Step::buffer_load: {
        // The first word fixes the page and the rest may come in any order. With 16 words, 0x1234
        // gives page 0x123, which admits 0x1230 to 0x123F.
        if (buffer_.empty()) buffer_page_ = word_address / size;
        if (!in_sector || word_address / size != buffer_page_) return abort_buffer(data);
        bool again = false;
        for (Loaded &l : buffer_) {
            if (l.word_address == word_address) {
                l.data = data; // the last data loaded at an address is the one programmed
                again = true;
            }
        }
        if (!again) buffer_.push_back(Loaded{word_address, data});
        program_data_ = data;
        // A word loaded again at the same address still uses up one of the announced cycles, so
        // buffer_ can end up shorter than the count.
        if (--buffer_left_ == 0) step_ = Step::buffer_confirm;
        return;
    }
    case Step::buffer_confirm: {
        if (!in_sector || (data & 0xFF) != 0x29) return abort_buffer(program_data_);
        bool holds_abort_word = false;
        for (const Loaded &l : buffer_) holds_abort_word |= l.word_address == buffer_abort_word_;
        // The done flag makes the abort happen once: when the same words are loaded again, the
        // program goes through.
        if (holds_abort_word && !buffer_abort_done_) {
            buffer_abort_done_ = true;
            return abort_buffer(program_data_);
        }
        step_ = Step::idle;
        op_ = Op::buffer_program;
        program_address_ = word_address;
        op_end_us_ = now_us + part().buffer_program_us;
        return;
    }
    default: return;
    }
}

// op_ stays at none, so the abort has no end time; aborted_ alone keeps reads on status. last_data
// is kept because the status derives DQ7 from it.
void AmdFlash::abort_buffer(uint16_t last_data) {
    buffer_.clear();
    step_ = Step::idle;
    program_data_ = last_data;
    aborted_ = true;
    abort_step_ = Step::idle;
}

// After an abort the part answers status and takes only the
// write-to-buffer-abort reset: AA at 555, 55 at 2AA, F0.
void AmdFlash::aborted_cycle(uint32_t word_address, uint16_t data, uint64_t now_us) {
    const uint32_t a = word_address & COMMAND_ADDRESS_MASK;
    const uint8_t d = static_cast<uint8_t>(data);
    if (abort_step_ == Step::idle && a == UNLOCK_ADDRESS_1 && d == 0xAA) {
        abort_step_ = Step::unlock1;
    } else if (abort_step_ == Step::unlock1 && a == UNLOCK_ADDRESS_2 && d == 0x55) {
        abort_step_ = Step::unlock2;
    } else if (abort_step_ == Step::unlock2 && d == 0xF0) {
        aborted_ = false;
        abort_step_ = Step::idle;
        reset_to_read();
    } else {
        // A wrong cycle starts the sequence over and is not itself taken as its first step: after
        // AA, 55, AA the reset needs a fresh AA.
        abort_step_ = Step::idle;
        record_busy_write(word_address, data, now_us);
    }
}

void AmdFlash::start_program(uint32_t word_address, uint16_t data, uint64_t now_us) {
    op_ = Op::program;
    op_end_us_ = now_us + word_program_us(word_address);
    program_address_ = word_address;
    program_data_ = data;
    if (!bypass_) mode_ = Mode::read_array;
}

// Starts an erase or adds a sector to it, renewing the window each time. With erase_us_ at 1000, a
// sector at time 0 ends at 1050; a second at 30 moves the window to 80 and the end to 2080. A
// sector named twice renews the window but is counted once.
void AmdFlash::start_erase(uint32_t word_address, uint64_t now_us) {
    op_ = Op::erase;
    mode_ = Mode::read_array;
    const int block = block_of(word_address);
    if (!erasing_[block]) {
        erasing_[block] = 1;
        ++erasing_count_;
    }
    window_end_us_ = now_us + ERASE_WINDOW_US;
    op_end_us_ = window_end_us_ + erase_us_ * static_cast<uint64_t>(erasing_count_);
}

void AmdFlash::begin_read(uint64_t now_us) {
    settle(now_us);
    // Flipped after settle, so the first read past the end no longer toggles; two polls with equal
    // DQ6 therefore mean the operation is over.
    if (op_ != Op::none || aborted_) toggle_ = !toggle_;
}

uint16_t AmdFlash::status(uint32_t word_address, uint64_t now_us) const {
    uint16_t s = toggle_ ? DQ6 : 0;
    if (op_ == Op::erase) {
        if (now_us >= window_end_us_) s |= DQ3;
        if (limit_exceeded_) s |= DQ5;
        // DQ6 toggles at any address, DQ2 only inside a sector being erased, which lets a reader
        // tell which sectors are in the erase.
        if (erasing_[block_of(word_address)]) s |= toggle_ ? DQ2 : 0;
    } else {
        // Data 0x0080 gives DQ7 as 0 and data 0x0000 gives it as 1. An erase leaves the bit 0, the
        // opposite of an erased cell.
        s |= (program_data_ & DQ7) ^ DQ7; // the complement of the data's DQ7 until it is done
        if (aborted_) s |= DQ1;
    }
    return s;
}

uint16_t AmdFlash::read(uint32_t word_address, uint64_t now_us) {
    word_address &= address_mask();
    settle(now_us);
    if (op_ != Op::none || aborted_) return status(word_address, now_us);
    switch (mode_) {
    case Mode::read_array: return array()[word_address];
    case Mode::autoselect:
        // Only the low byte of the address is decoded, so the identifiers repeat every 256 words.
        switch (word_address & 0xFF) {
        case 0x00: return part().manufacturer_id;
        case 0x01: return part().device_id[0];
        case 0x0E: return part().device_id[1];
        case 0x0F: return part().device_id[2];
        default: return 0x0000; // sector protection: unprotected
        }
    case Mode::cfi_query: return cfi_read(word_address);
    }
    return 0xFFFF;
}
