#include "sim/amd_flash.h"

#include <bit>

namespace {

// Unlock and command cycles decode A10..A0 and DQ7..DQ0 only.
constexpr uint32_t COMMAND_ADDRESS_MASK = 0x7FF;
constexpr uint32_t UNLOCK_ADDRESS_1 = 0x555;
constexpr uint32_t UNLOCK_ADDRESS_2 = 0x2AA;
constexpr uint32_t CFI_ENTRY_ADDRESS = 0x55;

struct CfiEntry {
    uint8_t offset;
    uint8_t value;
};

// The CFI query answers of a 1 MiB x16 part with one region of 16 uniform
// 64 KB blocks; offsets not listed answer 0. Data on DQ7..DQ0, DQ15..DQ8 = 0.
constexpr CfiEntry CFI_TABLE[] = {
    {0x10, 'Q'}, {0x11, 'R'}, {0x12, 'Y'},
    {0x13, 0x02}, {0x14, 0x00}, // primary command set: AMD/Fujitsu
    {0x15, 0x40}, {0x16, 0x00}, // its extended table at 0x40
    {0x1B, 0x27}, {0x1C, 0x36}, // Vcc 2.7 to 3.6 V
    {0x1F, 0x04},               // typical word program 2^4 us
    {0x21, 0x0A},               // typical sector erase 2^10 ms
    {0x23, 0x05},               // maximum word program 2^5 x typical
    {0x25, 0x04},               // maximum sector erase 2^4 x typical
    {0x27, 0x14},               // device size 2^20 bytes
    {0x28, 0x02}, {0x29, 0x00}, // interface x8/x16
    {0x2C, 0x01},               // one erase-block region
    {0x2D, 0x0F}, {0x2E, 0x00}, // 16 blocks (count - 1)
    {0x2F, 0x00}, {0x30, 0x01}, // of 0x0100 x 256 bytes = 64 KB
    {0x40, 'P'}, {0x41, 'R'}, {0x42, 'I'}, {0x43, '1'}, {0x44, '0'},
    {0x45, 0x00},               // address-sensitive unlock required
    {0x46, 0x02},               // erase suspend: read and write
    {0x47, 0x01},               // sector protection per sector
    {0x48, 0x01},               // temporary sector unprotect
    {0x49, 0x04},               // protection scheme
};

// Status bits while an embedded operation runs.
constexpr uint16_t DQ7 = 0x80, DQ6 = 0x40, DQ5 = 0x20, DQ3 = 0x08, DQ2 = 0x04;

} // namespace

AmdFlash::AmdFlash() : array_(WORDS, 0xFFFF), cfi_{} {
    for (const CfiEntry &e : CFI_TABLE) cfi_[e.offset] = e.value;
}

void AmdFlash::reset_to_read() {
    mode_ = Mode::read_array;
    step_ = Step::idle;
    bypass_ = false;
}

void AmdFlash::settle(uint64_t now_us) {
    if (op_ == Op::none || now_us < op_end_us_) return;
    if (op_ == Op::program) {
        // Programming can only clear bits; a weak word keeps its erased value.
        bool short_of_time = program_address_ == slow_word_ && !slow_word_tried_;
        if (program_address_ == slow_word_) slow_word_tried_ = true;
        if (program_address_ != weak_word_ && !short_of_time) array_[program_address_] &= program_data_;
    } else {
        if (failing_sector_ >= 0 && (erase_sectors_ & (1u << failing_sector_))) {
            // The embedded erase gives up: busy until a reset, nothing erased.
            limit_exceeded_ = true;
            return;
        }
        for (int s = 0; s < SECTORS; ++s)
            if (erase_sectors_ & (1u << s))
                for (uint32_t w = 0; w < SECTOR_WORDS; ++w) array_[s * SECTOR_WORDS + w] = 0xFFFF;
        if (stuck_word_ < WORDS && (erase_sectors_ & (1u << (stuck_word_ / SECTOR_WORDS)))) array_[stuck_word_] = 0x0000;
        erase_sectors_ = 0;
        mode_ = Mode::read_array;
    }
    op_ = Op::none;
}

void AmdFlash::write(uint32_t word_address, uint16_t data, uint64_t now_us) {
    word_address &= ADDRESS_MASK;
    settle(now_us);
    if (limit_exceeded_ && (data & 0xFF) == 0xF0) {
        // Only the reset command takes the flash out of a failed operation.
        limit_exceeded_ = false;
        op_ = Op::none;
        erase_sectors_ = 0;
        reset_to_read();
        return;
    }
    if (op_ == Op::erase && now_us < window_end_us_ && (data & 0xFF) == 0x30) {
        // Within the window after a sector-erase command more sectors join the erase.
        start_erase(word_address, now_us);
        return;
    }
    if (op_ != Op::none) {
        if (faults_) faults_->record(FaultKind::write_while_busy, now_us, word_address, data);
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
        if (a != UNLOCK_ADDRESS_1) {
            reset_to_read();
            return;
        }
        switch (d) {
        case 0x90: mode_ = Mode::autoselect; step_ = Step::idle; return;
        case 0xA0: step_ = Step::program_data; return;
        case 0x20: reset_to_read(); bypass_ = true; return;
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
            for (int s = 0; s < SECTORS; ++s) start_erase(s * SECTOR_WORDS, now_us);
        } else {
            reset_to_read();
        }
        return;
    case Step::program_data:
    case Step::bypass_reset:
        reset_to_read();
        return;
    }
}

void AmdFlash::start_program(uint32_t word_address, uint16_t data, uint64_t now_us) {
    op_ = Op::program;
    op_end_us_ = now_us + PROGRAM_US;
    program_address_ = word_address;
    program_data_ = data;
    if (!bypass_) mode_ = Mode::read_array;
}

void AmdFlash::start_erase(uint32_t word_address, uint64_t now_us) {
    op_ = Op::erase;
    mode_ = Mode::read_array;
    erase_sectors_ |= static_cast<uint16_t>(1u << (word_address / SECTOR_WORDS));
    window_end_us_ = now_us + ERASE_WINDOW_US;
    op_end_us_ = window_end_us_ + erase_us_ * static_cast<uint64_t>(std::popcount(erase_sectors_));
}

void AmdFlash::begin_read(uint64_t now_us) {
    settle(now_us);
    if (op_ != Op::none) toggle_ = !toggle_;
}

uint16_t AmdFlash::status(uint32_t word_address, uint64_t now_us) const {
    uint16_t s = toggle_ ? DQ6 : 0;
    if (op_ == Op::program) {
        s |= (program_data_ & DQ7) ^ DQ7; // the complement of the data's DQ7 until it is done
    } else {
        if (now_us >= window_end_us_) s |= DQ3;
        if (limit_exceeded_) s |= DQ5;
        if ((erase_sectors_ >> (word_address / SECTOR_WORDS)) & 1) s |= toggle_ ? DQ2 : 0;
    }
    return s;
}

uint16_t AmdFlash::read(uint32_t word_address, uint64_t now_us) {
    word_address &= ADDRESS_MASK;
    settle(now_us);
    if (op_ != Op::none) return status(word_address, now_us);
    switch (mode_) {
    case Mode::read_array: return array_[word_address];
    case Mode::autoselect:
        switch (word_address & 0xFF) {
        case 0x00: return MANUFACTURER_ID;
        case 0x01: return DEVICE_ID;
        default: return 0x0000; // sector protection: unprotected
        }
    case Mode::cfi_query: {
        uint32_t offset = word_address & 0xFF;
        return offset < CFI_WORDS ? cfi_[offset] : 0x0000;
    }
    }
    return 0xFFFF;
}
