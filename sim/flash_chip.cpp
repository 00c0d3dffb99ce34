/*
 * Holds the cells, CFI table and block map that a part's command state machine works on. Block
 * starts lie in ascending order with an end entry after them, which both the lookup and the block
 * sizes need. Weak, slow and stuck words act where cells change, and no error is raised here.
 */
#include "sim/flash_chip.h"

#include <algorithm>

FlashChip::FlashChip(const SimPart &part)
    : erase_us_(uint64_t{part.block_erase_ms} * 1000), part_(part), array_(part.bytes / 2, 0xFFFF), cfi_{} {
    for (const CfiByte &e : part.cfi) cfi_[e.offset % CFI_WORDS] = e.value;
    // Comes second so that a changed byte replaces the one at the same offset.
    for (const CfiByte &e : part.cfi_changes) cfi_[e.offset % CFI_WORDS] = e.value;
    uint32_t word = 0;
    for (const BlockRun &run : part.layout) {
        for (int i = 0; i < run.count; ++i) {
            block_first_.push_back(word);
            word += run.bytes / 2;
        }
    }
    block_first_.push_back(word);
}

int FlashChip::block_of(uint32_t word_address) const {
    // With starts 0, 0x8000 and 0x10000, word 0x8000 stops at 0x10000, giving block 1.
    auto after = std::upper_bound(block_first_.begin(), block_first_.end(), word_address & address_mask());
    return static_cast<int>(after - block_first_.begin()) - 1;
}

uint64_t FlashChip::word_program_us(uint32_t word_address) const {
    const uint16_t typical_code = cfi_[0x1F], max_code = cfi_[0x23];
    if (word_address != slow_word_ || slow_word_tried_ || typical_code == 0 || typical_code > 24 || max_code == 0 ||
        max_code > 7)
        return part_.word_program_us;
    // Codes 4 and 5 give 16 << 5 = 512 us.
    return (uint64_t{1} << typical_code) << max_code;
}

void FlashChip::program_cells(uint32_t word_address, uint16_t data) {
    // Must be read before the flag is set, or the first program would count as the second.
    bool short_of_time = word_address == slow_word_ && !slow_word_tried_;
    if (word_address == slow_word_) slow_word_tried_ = true;
    if (word_address != weak_word_ && !short_of_time) array_[word_address] &= data;
}

void FlashChip::erase_cells(int block) {
    std::fill_n(array_.begin() + block_first_[block], block_words(block), 0xFFFF);
    // The range test keeps out NO_WORD, which block_of would mask to the last word.
    if (stuck_word_ < words() && block_of(stuck_word_) == block) array_[stuck_word_] = 0x0000;
}

uint16_t FlashChip::cfi_read(uint32_t word_address) const {
    uint32_t offset = word_address & 0xFF;
    return offset < CFI_WORDS ? cfi_[offset] : 0x0000;
}
