/*
 * Prints a line for each sector with its CPU address and the four words at either end.
 */
#include "flash/boundary_scan.h"
#include "flash/flash_commands.h"
#include "flash/sector_map.h"
#include "console/direct_flash_commands.h"
#include "prompt/print.h"

namespace {

// Words shown at each end of a sector.
constexpr uint32_t WORDS_PER_END = 4;

void print_words(uint32_t first_word) {
    for (uint32_t w = first_word; w < first_word + WORDS_PER_END; ++w) console_printf("%04X ", bus_read_word(w));
}

} // namespace

void flash_quick_view() {
    prepare_target();
    for (int n = 0; n < SECTOR_COUNT; ++n) {
        const SectorMap &s = SECTOR_MAP[n];
        console_printf("\ns:%2d a:%05X d:", n, s.cpu_address);
        print_words(s.first_word);
        console_printf("f:");
        // last_word belongs to the sector, so going back three gives four words: with 0x7FFF,
        // 0x7FFC to 0x7FFF.
        print_words(s.last_word - (WORDS_PER_END - 1));
    }
    console_printf("\n\n");
}
