#include "bscan/flash_query.h"

#include "bscan/boundary_scan.h"
#include "bscan/flash_commands.h"
#include "bscan/pipelined_read.h"

namespace {

const uint32_t UNLOCK_1 = FLASH_PART.unlock_address_1, UNLOCK_2 = FLASH_PART.unlock_address_2;
const FlashCommandBytes &COMMAND = FLASH_PART.commands;

// The CFI words read, from "QRY" to the first region's size at 0x30.
constexpr uint32_t CFI_FIRST = FLASH_PART.cfi_answer_address, CFI_LAST = 0x30;
constexpr uint32_t CFI_WORD_PROGRAM_TYP = 0x1F, CFI_ERASE_TYP = 0x21;
constexpr uint32_t CFI_WORD_PROGRAM_MAX = 0x23, CFI_ERASE_MAX = 0x25;
constexpr uint32_t CFI_SIZE = 0x27, CFI_REGIONS = 0x2C, CFI_REGION_1 = 0x2D;

// A typical time of 2^code units, 0 when the table gives none; the maximum
// is 2^max_code times that.
uint32_t typical(uint8_t code) { return code == 0 || code > 24 ? 0 : 1u << code; }
// The code multiplies the typical time: 16 with code 5 gives 512. An unknown typical time stays 0,
// and 1 << 24 shifted by 7 still fits 32 bits.
uint32_t maximum(uint32_t typ, uint8_t max_code) { return max_code == 0 || max_code > 7 ? 0 : typ << max_code; }

} // namespace

void query_flash(FlashInfo *out) {
    *out = FlashInfo{};
    bus_write_word(UNLOCK_1, COMMAND.unlock_1);
    bus_write_word(UNLOCK_2, COMMAND.unlock_2);
    bus_write_word(UNLOCK_1, COMMAND.autoselect);
    uint16_t ids[2];
    read_words_pipelined(0, 2, ids);
    out->manufacturer = ids[0];
    out->device = ids[1];
    flash_reset();

    bus_write_word(FLASH_PART.cfi_query_address, COMMAND.cfi_query);
    uint16_t cfi[CFI_LAST - CFI_FIRST + 1];
    read_words_pipelined(CFI_FIRST, CFI_LAST - CFI_FIRST + 1, cfi);
    flash_reset();
    auto byte = [&](uint32_t offset) { return static_cast<uint8_t>(cfi[offset - CFI_FIRST]); };
    out->cfi_ok = cfi[0] == 'Q' && cfi[1] == 'R' && cfi[2] == 'Y';
    if (!out->cfi_ok) return;
    out->size_bytes = byte(CFI_SIZE) < 32 ? 1u << byte(CFI_SIZE) : 0;
    out->regions = byte(CFI_REGIONS);
    out->blocks = (byte(CFI_REGION_1) | byte(CFI_REGION_1 + 1) << 8) + 1u;
    out->block_bytes = (byte(CFI_REGION_1 + 2) | byte(CFI_REGION_1 + 3) << 8) * 256u;
    FlashTimes &t = out->times;
    t.word_typical_us = typical(byte(CFI_WORD_PROGRAM_TYP));
    t.word_max_us = maximum(t.word_typical_us, byte(CFI_WORD_PROGRAM_MAX));
    t.erase_typical_ms = typical(byte(CFI_ERASE_TYP));
    t.erase_max_ms = maximum(t.erase_typical_ms, byte(CFI_ERASE_MAX));
}

bool flash_geometry_matches(const FlashInfo &info) {
    const uint32_t sector_bytes = 2 * FLASH_PART.sector_words;
    // blocks and block_bytes describe the first region only, hence the demand for a single region.
    return info.cfi_ok && info.regions == 1 && info.blocks == uint32_t(FLASH_PART.sectors) &&
           info.block_bytes == sector_bytes && info.size_bytes == 2 * FLASH_PART.words;
}
