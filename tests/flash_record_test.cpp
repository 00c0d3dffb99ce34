// The menu's part is a row of the flash record the commands for scripts
// work from: its blocks are the menu's sectors, word for word, and the
// record says the facts came from the tool's own table.
#include <gtest/gtest.h>

#include "flash/cfi_geometry.h"
#include "flash/flash_query.h"
#include "flash/sector_map.h"

namespace {

TEST(FlashRecord, TheMenusPartsRowHoldsTheMenusSectors) {
    const FlashRecord row = menu_part_geometry();
    EXPECT_EQ(row.source, FactSource::part_table);
    ASSERT_EQ(row.blocks, static_cast<uint32_t>(SECTOR_COUNT));
    for (int n = 0; n < SECTOR_COUNT; ++n) {
        const EraseBlock b = erase_block(row, static_cast<uint32_t>(n));
        EXPECT_EQ(b.first_word, SECTOR_MAP[n].first_word) << "sector " << n;
        EXPECT_EQ(b.first_word + b.words - 1, SECTOR_MAP[n].last_word) << "sector " << n;
    }
}

TEST(FlashRecord, TheTopAddressLineIsTheLastOneTheSizeNeeds) {
    const struct {
        uint32_t size_bytes;
        int line;
    } rows[] = {{1u << 20, 19}, {2u << 20, 20}, {4u << 20, 21}, {16u << 20, 23}, {128 * 1024, 16}};
    for (const auto &row : rows) {
        FlashRecord record{};
        record.size_bytes = row.size_bytes;
        EXPECT_EQ(top_address_line(record), row.line) << row.size_bytes;
    }
}

} // namespace
