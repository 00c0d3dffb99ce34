#include "flash/boundary_scan.h"
#include "flash/sector_map.h"
#include "prompt/print.h"
#include "jobs/image_commands.h"
#include "image/image_format.h"

namespace {

// Four flash words from w against the next four words of the file. A byte the
// file lacks counts as 0xFF, so words past the end of a short image compare
// equal to erased flash. A word the file holds only the high byte of is
// absent as a whole: the programming drops that lone byte, so the flash keeps
// 0xFFFF there.
bool four_words_differ(uint32_t w) {
    bool differ = false;
    for (uint32_t i = 0; i < 4; ++i) {
        uint16_t flash = bus_read_word(w + i);
        bool whole = true;
        for (int b = 0; b < 2; ++b) {
            int c = std::fgetc(image_file);
            if (c == EOF) whole = false;
            xfer_bytes[b] = c == EOF ? 0xFF : static_cast<unsigned char>(c);
        }
        if (!whole) xfer_bytes[0] = xfer_bytes[1] = 0xFF;
        uint16_t file = static_cast<uint16_t>(xfer_bytes[0] << 8 | xfer_bytes[1]);
        console_printf("%04X ", flash);
        if (flash != file) differ = true;
    }
    return differ;
}

} // namespace

int spot_check_sector(int n) {
    int k = n - first_sector;
    // Callers keep both rows within the map; a row outside it has no words.
    if (n < 0 || n >= SECTOR_COUNT || k < 0 || k >= SECTOR_COUNT) return 1;
    console_printf("\rTest s:%2d d:%05X Ini:", n, SECTOR_MAP[n].cpu_address);
    int mismatch = 0;
    // Sector n's data lies at the offset of row k: the image's k-th sector.
    std::fseek(image_file, IMAGE_HEADER_SIZE + 2 * static_cast<long>(SECTOR_MAP[k].first_word), SEEK_SET);
    if (four_words_differ(SECTOR_MAP[n].first_word)) mismatch = 1;
    console_printf("Fin:");
    // Reading the last four words leaves the file at the next sector's first
    // byte pair, where flash_program_sector goes on without a seek.
    std::fseek(image_file, IMAGE_HEADER_SIZE - 6 + 2 * static_cast<long>(SECTOR_MAP[k].last_word), SEEK_SET);
    if (four_words_differ(SECTOR_MAP[n].last_word - 3)) mismatch = 1;
    console_printf(mismatch ? " error" : " ok");
    console_printf("\n");
    return mismatch;
}
