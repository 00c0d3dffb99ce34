#include "flash/cfi_geometry.h"

#include "flash/flash_part.h"

namespace {

// The interface code at 0x28: 0 x8, 1 x16, 2 x8/x16, 3 x32, 5 x16/x32.
bool has_x16(uint16_t code) { return code == 1 || code == 2 || code == 5; }

// The primary vendor table of the AMD set: version at P+3/P+4 (ASCII), the
// boot flag at P+0xF from version 1.1 on, unlock bypass at P+0x11 from 1.4
// on (the 1.1 table ends at P+0xF, the 1.3 table at P+0x10).
constexpr uint32_t PRI_MAJOR = 3, PRI_MINOR = 4, AMD_BOOT_FLAG = 0xF, AMD_UNLOCK_BYPASS = 0x11;
constexpr int FIRST_MINOR_WITH_BYPASS = 4;
// Only top boot (3) reverses the list; bottom boot (2) and uniform keep it.
constexpr uint8_t AMD_BOOT_TOP = 3;
// The Intel table's optional features (32 bits from P+5): bit 5, instant
// individual block locking, whose blocks all come up locked.
constexpr uint32_t INTEL_FEATURES = 5;
constexpr uint32_t INTEL_INSTANT_LOCKING = 1u << 5;
// Parts without a boot flag tell top boot in their device ID.
constexpr uint16_t AMD_DEVICE_TOP_BIT = 0x80;

uint32_t typical(uint8_t code) { return code == 0 || code > 24 ? 0 : 1u << code; }
uint32_t maximum(uint32_t typ, uint8_t max_code) { return max_code == 0 || max_code > 7 ? 0 : typ << max_code; }

struct Reader {
    const CfiAnswer &a;
    uint8_t byte(uint32_t offset) const {
        uint32_t k = offset - CFI_QUERY_FIRST;
        return offset >= CFI_QUERY_FIRST && k < CFI_QUERY_WORDS ? a.query[k] : 0;
    }
    uint16_t half(uint32_t offset) const { return static_cast<uint16_t>(byte(offset) | byte(offset + 1) << 8); }
    uint8_t pri(uint32_t offset) const { return offset < CFI_PRI_WORDS ? a.pri[offset] : 0; }
    bool pri_present() const { return pri(0) == 'P' && pri(1) == 'R' && pri(2) == 'I'; }
    // Minor version as a number, for a table that is there and is 1.x.
    int pri_minor() const {
        if (!pri_present() || pri(PRI_MAJOR) != '1') return -1;
        uint8_t m = pri(PRI_MINOR);
        return m >= '0' && m <= '9' ? m - '0' : -1;
    }
};

void reverse_regions(FlashRecord *g) {
    for (int i = 0, j = g->region_count - 1; i < j; ++i, --j) {
        EraseRegion t = g->regions[i];
        g->regions[i] = g->regions[j];
        g->regions[j] = t;
    }
}

// Where the small blocks are, from the layout in address order.
BootBlocks boot_of(const FlashRecord &g) {
    uint32_t largest = largest_region(g).block_bytes;
    bool low = g.regions[0].block_bytes < largest;
    bool high = g.regions[g.region_count - 1].block_bytes < largest;
    if (low && high) return BootBlocks::both;
    if (low) return BootBlocks::bottom;
    if (high) return BootBlocks::top;
    return BootBlocks::uniform;
}

} // namespace

CfiRefusal parse_cfi_geometry(const CfiAnswer &answer, FlashRecord *out) {
    const Reader r{answer};
    FlashRecord g{};
    if (r.byte(0x10) != 'Q' || r.byte(0x11) != 'R' || r.byte(0x12) != 'Y') return CfiRefusal::no_answer;
    if (r.byte(CFI_SIZE) > 24) return CfiRefusal::too_large;
    g.size_bytes = 1u << r.byte(CFI_SIZE);
    if (!has_x16(r.half(CFI_INTERFACE))) return CfiRefusal::no_x16;
    switch (r.half(CFI_PRIMARY_SET)) {
    case 0x0002: g.commands = CommandSet::amd; break;
    case 0x0001:
    case 0x0003: g.commands = CommandSet::intel; break;
    default: return CfiRefusal::command_set;
    }

    g.region_count = r.byte(CFI_REGION_COUNT);
    if (g.region_count < 1 || g.region_count > MAX_ERASE_REGIONS) return CfiRefusal::regions;
    uint64_t total = 0;
    for (int i = 0; i < g.region_count; ++i) {
        uint32_t at = CFI_REGION_FIRST + 4 * static_cast<uint32_t>(i);
        uint32_t size_code = r.half(at + 2);
        g.regions[i].blocks = r.half(at) + 1u;
        g.regions[i].block_bytes = size_code == 0 ? 128 : size_code * 256u;
        total += static_cast<uint64_t>(g.regions[i].blocks) * g.regions[i].block_bytes;
        g.blocks += g.regions[i].blocks;
    }
    if (total != g.size_bytes) return CfiRefusal::regions;

    switch (g.commands) {
    case CommandSet::amd: {
        const int minor = r.pri_minor();
        if (minor >= 1) {
            // From 1.1 on the table says which end the boot blocks are at;
            // the region list is always given bottom-up.
            if (r.pri(AMD_BOOT_FLAG) == AMD_BOOT_TOP) reverse_regions(&g);
        } else {
            // A 1.0 table (or none): the device ID tells a top-boot part.
            if (answer.device & AMD_DEVICE_TOP_BIT) reverse_regions(&g);
            g.boot_source = FactSource::identifier;
        }
        if (minor >= FIRST_MINOR_WITH_BYPASS) {
            g.unlock_bypass = r.pri(AMD_UNLOCK_BYPASS) != 0;
        } else if (answer.manufacturer == FLASH_PART.manufacturer_id && answer.device == FLASH_PART.device_id) {
            // The menu's own part is known to take the bypass commands.
            g.unlock_bypass = true;
            g.bypass_source = FactSource::identifier;
        } else {
            // An older table has no bypass byte: a job tries it.
            g.bypass_source = FactSource::probe;
        }
        const uint8_t buffer_code = r.byte(CFI_BUFFER_SIZE);
        g.buffer_bytes = buffer_code >= 2 && buffer_code <= 16 ? 1u << buffer_code : 0;
        break;
    }
    case CommandSet::intel: {
        // Intel tables list the regions in address order.
        uint32_t features = 0;
        if (r.pri_present())
            for (uint32_t k = 0; k < 4; ++k) features |= static_cast<uint32_t>(r.pri(INTEL_FEATURES + k)) << 8 * k;
        g.locked_at_power_up = (features & INTEL_INSTANT_LOCKING) != 0;
        break;
    }
    }
    g.boot = boot_of(g);
    // Blocks all of one size leave the ID nothing to tell.
    if (g.boot == BootBlocks::uniform) g.boot_source = FactSource::cfi;

    g.word_typical_us = typical(r.byte(CFI_WORD_TYP));
    g.word_max_us = maximum(g.word_typical_us, r.byte(CFI_WORD_MAX));
    g.buffer_typical_us = typical(r.byte(CFI_BUFFER_TYP));
    g.buffer_max_us = maximum(g.buffer_typical_us, r.byte(CFI_BUFFER_MAX));
    g.erase_typical_ms = typical(r.byte(CFI_ERASE_TYP));
    g.erase_max_ms = maximum(g.erase_typical_ms, r.byte(CFI_ERASE_MAX));
    *out = g;
    return CfiRefusal::none;
}

EraseBlock erase_block(const FlashRecord &geometry, uint32_t n) {
    uint32_t first = 0;
    for (int i = 0; i < geometry.region_count; ++i) {
        const EraseRegion &region = geometry.regions[i];
        const uint32_t words = region.block_bytes / 2;
        if (n < region.blocks) return EraseBlock{first + n * words, words};
        n -= region.blocks;
        first += region.blocks * words;
    }
    return EraseBlock{first, 0};
}

uint32_t block_of_word(const FlashRecord &geometry, uint32_t word_address) {
    uint32_t first = 0, block = 0;
    for (int i = 0; i < geometry.region_count; ++i) {
        const EraseRegion &region = geometry.regions[i];
        const uint32_t words = region.block_bytes / 2;
        if (word_address < first + region.blocks * words) return block + (word_address - first) / words;
        first += region.blocks * words;
        block += region.blocks;
    }
    return geometry.blocks - 1;
}

const EraseRegion &largest_region(const FlashRecord &geometry) {
    int best = 0;
    for (int i = 1; i < geometry.region_count; ++i)
        if (geometry.regions[i].block_bytes > geometry.regions[best].block_bytes) best = i;
    return geometry.regions[best];
}
