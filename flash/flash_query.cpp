#include "flash/flash_query.h"

#include "flash/block_commands.h"
#include "flash/boundary_scan.h"
#include "flash/flash_commands.h"
#include "flash/pipelined_read.h"

namespace {

const uint32_t UNLOCK_1 = FLASH_PART.unlock_address_1, UNLOCK_2 = FLASH_PART.unlock_address_2;
const FlashCommandBytes &COMMAND = FLASH_PART.commands;
constexpr uint8_t INTEL_READ_IDENTIFIER = 0x90;

// A primary table that lies where a query answers at all.
constexpr uint32_t PRI_LOWEST = CFI_QUERY_FIRST + 0x20, PRI_HIGHEST = 0x1000;

uint32_t typical(uint8_t code) { return code == 0 || code > 24 ? 0 : 1u << code; }
uint32_t maximum(uint32_t typ, uint8_t max_code) { return max_code == 0 || max_code > 7 ? 0 : typ << max_code; }

void read_low_bytes(uint32_t first_word, uint32_t count, uint8_t *out) {
    uint16_t words[CFI_QUERY_WORDS];
    read_words_pipelined(first_word, count, words);
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(words[i]);
}

bool is_intel(const CfiAnswer &a) {
    const uint32_t set = a.query[CFI_PRIMARY_SET - CFI_QUERY_FIRST] | a.query[CFI_PRIMARY_SET + 1 - CFI_QUERY_FIRST] << 8;
    return set == 0x0001 || set == 0x0003;
}

} // namespace

void query_flash(FlashInfo *out) {
    *out = FlashInfo{};
    CfiAnswer &a = out->answer;
    bus_write_word(FLASH_PART.cfi_query_address, COMMAND.cfi_query);
    read_low_bytes(CFI_QUERY_FIRST, CFI_QUERY_WORDS, a.query);
    auto byte = [&](uint32_t offset) { return a.query[offset - CFI_QUERY_FIRST]; };
    out->cfi_ok = byte(0x10) == 'Q' && byte(0x11) == 'R' && byte(0x12) == 'Y';
    if (out->cfi_ok) {
        a.pri_address = byte(CFI_PRI_ADDRESS) | byte(CFI_PRI_ADDRESS + 1) << 8;
        if (a.pri_address >= PRI_LOWEST && a.pri_address <= PRI_HIGHEST)
            read_low_bytes(a.pri_address, CFI_PRI_WORDS, a.pri);
    }
    const bool intel = out->cfi_ok && is_intel(a);
    if (intel) {
        reset_to_read_array(CommandSet::intel);
        bus_write_word(0, INTEL_READ_IDENTIFIER);
    } else {
        flash_reset();
        bus_write_word(UNLOCK_1, COMMAND.unlock_1);
        bus_write_word(UNLOCK_2, COMMAND.unlock_2);
        bus_write_word(UNLOCK_1, COMMAND.autoselect);
    }
    uint16_t ids[2];
    read_words_pipelined(0, 2, ids);
    a.manufacturer = out->manufacturer = ids[0];
    a.device = out->device = ids[1];
    reset_to_read_array(intel ? CommandSet::intel : CommandSet::amd);

    out->refusal = parse_cfi_geometry(a, &out->geometry);
    if (!out->cfi_ok) return;
    out->size_bytes = byte(CFI_SIZE) < 32 ? 1u << byte(CFI_SIZE) : 0;
    out->regions = byte(CFI_REGION_COUNT);
    out->blocks = (byte(CFI_REGION_FIRST) | byte(CFI_REGION_FIRST + 1) << 8) + 1u;
    out->block_bytes = (byte(CFI_REGION_FIRST + 2) | byte(CFI_REGION_FIRST + 3) << 8) * 256u;
    FlashTimes &t = out->times;
    t.word_typical_us = typical(byte(CFI_WORD_TYP));
    t.word_max_us = maximum(t.word_typical_us, byte(CFI_WORD_MAX));
    t.erase_typical_ms = typical(byte(CFI_ERASE_TYP));
    t.erase_max_ms = maximum(t.erase_typical_ms, byte(CFI_ERASE_MAX));
}

bool flash_geometry_matches(const FlashInfo &info) {
    const uint32_t sector_bytes = 2 * FLASH_PART.sector_words;
    return info.cfi_ok && info.regions == 1 && info.blocks == uint32_t(FLASH_PART.sectors) &&
           info.block_bytes == sector_bytes && info.size_bytes == 2 * FLASH_PART.words;
}

FlashRecord menu_part_geometry() {
    FlashRecord g{};
    g.source = FactSource::part_table;
    g.bypass_source = FactSource::part_table;
    g.boot_source = FactSource::part_table;
    g.size_bytes = 2 * FLASH_PART.words;
    g.commands = CommandSet::amd;
    g.boot = BootBlocks::uniform;
    g.region_count = 1;
    g.regions[0] = EraseRegion{2 * FLASH_PART.sector_words, static_cast<uint32_t>(FLASH_PART.sectors)};
    g.blocks = static_cast<uint32_t>(FLASH_PART.sectors);
    g.unlock_bypass = true;
    g.word_typical_us = FLASH_PART.times.word_typical_us;
    g.word_max_us = FLASH_PART.times.word_max_us;
    g.erase_typical_ms = FLASH_PART.times.erase_typical_ms;
    g.erase_max_ms = FLASH_PART.times.erase_max_ms;
    return g;
}
