#pragma once
#include <cstdint>

// The flash record: blocks, regions, command set, buffer, times and where
// each fact came from. Its CFI query fills it for the commands for scripts,
// whatever part the receiver carries, from the query's bytes alone, so any
// table can be checked without a flash; the menu's part is one more row of
// it (menu_part_geometry, from the part record of flash_part.h).

// What the query answered, as read in x16 mode: byte k of each array is the
// low byte of query word first + k (the upper byte carries nothing).
constexpr uint32_t CFI_QUERY_FIRST = 0x10; // "QRY"
constexpr uint32_t CFI_QUERY_WORDS = 0x40; // 0x10..0x4F: ids, times, geometry
constexpr uint32_t CFI_PRI_WORDS = 0x20;   // the primary vendor table from its address on

struct CfiAnswer {
    uint16_t manufacturer; // autoselect / read identifier, words 0 and 1
    uint16_t device;
    uint8_t query[CFI_QUERY_WORDS];
    uint32_t pri_address; // word address the table at 0x15 names
    uint8_t pri[CFI_PRI_WORDS];
};

// The word offsets of the query that the parse reads.
constexpr uint32_t CFI_PRIMARY_SET = 0x13;  // 16 bits
constexpr uint32_t CFI_PRI_ADDRESS = 0x15;  // 16 bits
constexpr uint32_t CFI_WORD_TYP = 0x1F, CFI_BUFFER_TYP = 0x20, CFI_ERASE_TYP = 0x21;
constexpr uint32_t CFI_WORD_MAX = 0x23, CFI_BUFFER_MAX = 0x24, CFI_ERASE_MAX = 0x25;
constexpr uint32_t CFI_SIZE = 0x27, CFI_INTERFACE = 0x28, CFI_BUFFER_SIZE = 0x2A;
constexpr uint32_t CFI_REGION_COUNT = 0x2C, CFI_REGION_FIRST = 0x2D;

enum class CommandSet : uint8_t {
    amd,   // 0002: unlock cycles, DQ7/DQ6 status
    intel, // 0001 and 0003: status register
};

enum class BootBlocks : uint8_t { uniform, bottom, top, both };

// Where a fact of the record came from.
enum class FactSource : uint8_t {
    cfi,        // the query's own tables say it
    identifier, // told by the autoselect codes
    probe,      // neither says: the first job to need it tries it
    part_table, // the tool's own record of the menu's part
};

struct EraseRegion {
    uint32_t block_bytes;
    uint32_t blocks;
};

// 24 byte-address lines: the most the L64108 can reach.
constexpr uint32_t MAX_FLASH_BYTES = 16u << 20;
constexpr int MAX_ERASE_REGIONS = 8;

struct FlashRecord {
    FactSource source; // cfi: the query filled it; part_table: the menu's part's row
    uint32_t size_bytes;
    CommandSet commands;
    BootBlocks boot;
    int region_count;
    EraseRegion regions[MAX_ERASE_REGIONS]; // in address order
    uint32_t blocks;                       // over every region
    uint32_t buffer_bytes;                 // AMD write buffer; 0: none
    bool unlock_bypass;                    // AMD: known to take it (the table, or the menu's part's codes)
    FactSource bypass_source;              // probe: a table older than 1.4, to be tried on a word
    FactSource boot_source;                // identifier: a 1.0 table's boot end, from the device ID
    bool locked_at_power_up;               // Intel: every block must be unlocked first
    // Times as the table gives them; 0 where it says nothing.
    uint32_t word_typical_us, word_max_us;
    uint32_t buffer_typical_us, buffer_max_us;
    uint32_t erase_typical_ms, erase_max_ms;
};

enum class CfiRefusal : uint8_t {
    none,
    no_answer,     // no "QRY"
    too_large,     // more than 16 MiB
    no_x16,        // an interface without a 16-bit mode
    command_set,   // neither AMD nor Intel
    regions,       // no region, too many, or they do not add up to the size
};

// Parses the answer; on a refusal *out is left without meaning.
CfiRefusal parse_cfi_geometry(const CfiAnswer &answer, FlashRecord *out);

// The highest byte-address line the flash decodes (A19 for 1 MiB): the
// lines above it are not the flash's.
inline int top_address_line(const FlashRecord &record) {
    int line = -1;
    for (uint32_t size = record.size_bytes; size > 1; size >>= 1) ++line;
    return line;
}

// One erase block in address order.
struct EraseBlock {
    uint32_t first_word;
    uint32_t words;
};

// Block n (0 <= n < geometry.blocks).
EraseBlock erase_block(const FlashRecord &geometry, uint32_t n);

// The block that holds word_address (inside the flash).
uint32_t block_of_word(const FlashRecord &geometry, uint32_t word_address);

// The largest block's region (for the one-line summary of a part).
const EraseRegion &largest_region(const FlashRecord &geometry);
