#include "jobs/block_plan.h"

BlockPlan plan_blocks(const LoadedImage &image, const FlashRecord &geometry) {
    const uint32_t last = image.start_word + static_cast<uint32_t>(image.words.size()) - 1;
    return BlockPlan{block_of_word(geometry, image.start_word), block_of_word(geometry, last)};
}

bool block_partly_covered(const LoadedImage &image, const EraseBlock &block) {
    const uint64_t image_end = image.start_word + static_cast<uint64_t>(image.words.size());
    return block.first_word < image.start_word || block.first_word + static_cast<uint64_t>(block.words) > image_end;
}

std::vector<uint16_t> block_words(const LoadedImage &image, const EraseBlock &block,
                                  const std::vector<uint16_t> &before) {
    std::vector<uint16_t> words(block.words, 0xFFFF);
    const uint64_t image_end = image.start_word + static_cast<uint64_t>(image.words.size());
    for (uint32_t i = 0; i < block.words; ++i) {
        const uint32_t w = block.first_word + i;
        if (w >= image.start_word && w < image_end) words[i] = image.words[w - image.start_word];
        else if (i < before.size()) words[i] = before[i];
    }
    return words;
}
