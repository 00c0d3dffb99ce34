/*
 * Turns the block lists a user types into the erase blocks a job works on, and back into text.
 * Parsing knows nothing of the flash; choose_flash_blocks or choose_blocks then checks the numbers
 * against the geometry, and the chosen list can go on to the checksum. The geometry is looked up
 * at each call, so a list chosen before the CFI query may not fit the flash found by it.
 */
#include "jobs/job_blocks.h"

#include <algorithm>

#include "flash/flash_query.h"
#include "jobs/script_target.h"

namespace {
// The flash the cable reached, as its CFI query gave it; before any query,
// the menu's part, a row of the same record.
const FlashRecord &job_flash() {
    // Built once, at the first call; the test below runs every time, so a later query takes effect
    // at once.
    static const FlashRecord menu_part = menu_part_geometry();
    return script_geometry.blocks != 0 ? script_geometry : menu_part;
}
} // namespace

int job_block_count() { return static_cast<int>(job_flash().blocks); }
uint32_t job_block_first_word(int n) { return erase_block(job_flash(), static_cast<uint32_t>(n)).first_word; }
uint32_t job_block_last_word(int n) {
    const EraseBlock b = erase_block(job_flash(), static_cast<uint32_t>(n));
    // Inclusive: a block of 0x2000 words from 0x4000 ends at 0x5FFF.
    return b.first_word + b.words - 1;
}

namespace {
// More digits than any flash has blocks: a longer number is refused before it
// could overflow.
constexpr size_t MAX_DIGITS = 6;
} // namespace

namespace {
bool block_number(const std::string &item, int *n) {
    // std::stoi throws on text without digits and accepts signs, leading blanks and trailing
    // letters, so all of these are refused first.
    if (item.empty() || item.size() > MAX_DIGITS || item.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *n = std::stoi(item);
    return true;
}
} // namespace

bool parse_block_list(const std::string &text, std::vector<int> *blocks) {
    // After a false return this holds the items before the bad one ("3,x" leaves 3), so use it
    // only after true.
    blocks->clear();
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // A trailing comma puts start at the end of the text; substr then gives an empty item,
        // which block_number refuses.
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Only the first dash splits: "4-6" gives 4 and 6, while "1-2-3" leaves "2-3" as the last
        // number and fails.
        const size_t dash = item.find('-');
        int first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!block_number(item, &first)) return false;
            last = first;
        } else if (!block_number(item.substr(0, dash), &first) || !block_number(item.substr(dash + 1), &last) ||
                   last < first) {
            return false;
        }
        // Order and repeats stay as typed: "4-6,5" gives 4, 5, 6, 5.
        for (int n = first; n <= last; ++n) blocks->push_back(n);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

std::string block_list_argument(const std::vector<int> &blocks) {
    std::string text;
    // Each pass takes one run and jumps past it: for 1, 4, 5, 6 the first writes "1", the second
    // goes from i = 1 to j = 3 and writes "4-6".
    for (size_t i = 0; i < blocks.size();) {
        size_t j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
        text += (text.empty() ? "" : ",") + std::to_string(blocks[i]);
        if (j > i) text += "-" + std::to_string(blocks[j]);
        i = j + 1;
    }
    return text;
}

namespace {

// Whether the choice keeps block n: --blocks takes the listed ones, --keep
// the others.
bool choice_takes(const BlockChoice &choice, int n) {
    const bool listed = std::find(choice.blocks.begin(), choice.blocks.end(), n) != choice.blocks.end();
    if (choice.mode == BlockChoiceMode::only) return listed;
    if (choice.mode == BlockChoiceMode::keep) return !listed;
    return true;
}

} // namespace

bool choose_flash_blocks(const BlockChoice &choice, std::vector<int> *chosen, std::string *error) {
    const int count = job_block_count();
    // Checked in every mode, so a mistyped --keep number is reported instead of quietly keeping
    // nothing out.
    for (int n : choice.blocks) {
        if (n < count) continue;
        *error = "flashbox: la flash no tiene el bloque " + std::to_string(n) + " (tiene " + std::to_string(count) +
                 ", de 0 a " + std::to_string(count - 1) + ")";
        return false;
    }
    chosen->clear();
    // Walking the flash rather than the list gives address order and drops repeats.
    for (int n = 0; n < count; ++n) {
        if (choice_takes(choice, n)) chosen->push_back(n);
    }
    if (chosen->empty()) {
        *error = "flashbox: --keep deja fuera todos los bloques de la flash: no queda nada que hacer";
        return false;
    }
    return true;
}

bool choose_blocks(const BlockChoice &choice, const LoadedImage &image, std::vector<int> *chosen,
                   std::string *error) {
    const int count = job_block_count();
    const uint32_t first = image.start_word;
    // Inclusive, so the image must hold at least one word.
    const uint32_t last = first + static_cast<uint32_t>(image.words.size()) - 1;
    // Two inclusive ranges overlap when each starts no later than the other ends; a single shared
    // word is enough.
    auto in_image = [&](int n) { return job_block_first_word(n) <= last && job_block_last_word(n) >= first; };
    for (int n : choice.blocks) {
        // This comes before in_image, which asks for the block's geometry and needs a number the
        // flash has.
        if (n >= count) {
            *error = "flashbox: el bloque " + std::to_string(n) + " no existe (la flash tiene " +
                     std::to_string(count) + ", de 0 a " + std::to_string(count - 1) + ")";
            return false;
        }
        // Under --keep a listed block outside the image is accepted, as it changes nothing.
        if (choice.mode == BlockChoiceMode::only && !in_image(n)) {
            *error = "flashbox: el bloque " + std::to_string(n) + " de --blocks no esta en la imagen";
            return false;
        }
    }
    chosen->clear();
    for (int n = 0; n < count; ++n) {
        if (in_image(n) && choice_takes(choice, n)) chosen->push_back(n);
    }
    if (chosen->empty()) {
        *error = "flashbox: --keep deja fuera todos los bloques de la imagen: no queda nada que hacer";
        return false;
    }
    return true;
}

std::string block_list_text(const std::vector<int> &blocks) {
    if (blocks.empty()) return "ninguno";
    std::string text;
    for (size_t i = 0; i < blocks.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(blocks[i]);
    return text;
}

void image_words_in_block(const LoadedImage &image, int n, uint32_t *first_word, uint32_t *count) {
    // 64 bits, so that an end one past the highest 32-bit word does not wrap to 0.
    const uint64_t image_end = uint64_t{image.start_word} + image.words.size(); // one past
    // The later start and the earlier end bound the overlap: block 0x4000 to 0x5FFF with an image
    // of 0x3000 words from 0x5000 gives 0x5000 to 0x6000, 0x1000 words.
    const uint64_t from = std::max<uint64_t>(job_block_first_word(n), image.start_word);
    const uint64_t to = std::min<uint64_t>(uint64_t{job_block_last_word(n)} + 1, image_end);
    *first_word = static_cast<uint32_t>(from);
    *count = to > from ? static_cast<uint32_t>(to - from) : 0;
}

JobChecksum checksum_of_chosen(const LoadedImage &image, const std::vector<int> &chosen) {
    JobChecksum sum;
    // Both sums depend on the order of the words, so chosen must be in address order.
    for (int n : chosen) {
        uint32_t first = 0, count = 0;
        image_words_in_block(image, n, &first, &count);
        // first is never below start_word, so the offset cannot wrap; each block must overlap the
        // image, as those from choose_blocks do.
        add_checksum_words(&sum, image.words.data() + (first - image.start_word), count);
    }
    finish_checksum(&sum);
    return sum;
}
