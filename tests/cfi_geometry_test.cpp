// The CFI geometry the commands for scripts work from, parsed from query
// tables written here byte by byte (as the parts' datasheets print them):
// sizes, regions in address order, boot end, command set, buffer, bypass,
// and the parts the tool must refuse.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "flash/block_commands.h"
#include "flash/cfi_geometry.h"

namespace {

// The offset counts from the start of the primary table, where the P of "PRI" is byte 0. It is not
// a query address.
struct Byte {
    uint32_t offset;
    uint8_t value;
};

// One region as the table lists it: blocks, then bytes per block.
struct Listed {
    uint32_t blocks;
    uint32_t block_bytes;
};

struct Table {
    uint16_t command_set = 0x0002;
    // The part's size as a power of two in bytes: 20 is 1 MiB, 24 is 16 MiB. The regions have to
    // add up to the same size or the table is refused.
    uint8_t size_code = 20;
    uint16_t interface = 2; // x8/x16
    // The write buffer's size as a power of two, so 6 means 64 bytes. Here 0 stands for a part
    // without a buffer, and answer_of then leaves the buffer timings at 0 too.
    uint8_t buffer_code = 0;
    std::vector<Listed> regions;
    uint16_t device = 0x22DA;
    // The primary table: "PRI", version major.minor, then bytes from P+5.
    bool pri = true;
    // Kept as an ASCII digit because that is how the primary table stores its version.
    char minor = '0';
    std::vector<Byte> pri_bytes;
    bool qry = true;
};

// Lays a Table out as the bytes a part would answer. The answer starts zeroed, so whatever is not
// set here reads as 0, including the "QRY" and "PRI" signatures when they are switched off.
// Two-byte values go in low byte first.
CfiAnswer answer_of(const Table &t) {
    CfiAnswer a{};
    a.manufacturer = 0x0001;
    a.device = t.device;
    // Takes offsets as the CFI tables print them and shifts them to the array, whose element 0 is
    // CFI_QUERY_FIRST. A lower offset would wrap around and write outside it.
    auto set = [&](uint32_t offset, uint8_t v) { a.query[offset - CFI_QUERY_FIRST] = v; };
    if (t.qry) {
        set(0x10, 'Q');
        set(0x11, 'R');
        set(0x12, 'Y');
    }
    set(0x13, uint8_t(t.command_set));
    set(0x14, uint8_t(t.command_set >> 8));
    set(0x15, 0x40);
    set(0x1F, 4);
    set(0x20, t.buffer_code ? 7 : 0);
    set(0x21, 10);
    set(0x23, 5);
    set(0x24, t.buffer_code ? 3 : 0);
    set(0x25, 4);
    set(0x27, t.size_code);
    set(0x28, uint8_t(t.interface));
    set(0x29, uint8_t(t.interface >> 8));
    set(0x2A, t.buffer_code);
    set(0x2C, uint8_t(t.regions.size()));
    for (size_t i = 0; i < t.regions.size(); ++i) {
        // Each region takes four bytes: the block count less one, then the block size in units of
        // 256 bytes. For 15 blocks of 64 KiB these are 0E 00 00 01. The first region is at 0x2D,
        // the second at 0x31.
        uint32_t at = 0x2D + 4 * uint32_t(i);
        uint32_t count = t.regions[i].blocks - 1, code = t.regions[i].block_bytes / 256;
        set(at, uint8_t(count));
        set(at + 1, uint8_t(count >> 8));
        set(at + 2, uint8_t(code));
        set(at + 3, uint8_t(code >> 8));
    }
    // The same address as in query byte 0x15. It is given even when the table itself is left out,
    // so a parser has to look for "PRI" to know that there is none.
    a.pri_address = 0x40;
    if (t.pri) {
        a.pri[0] = 'P';
        a.pri[1] = 'R';
        a.pri[2] = 'I';
        a.pri[3] = '1';
        a.pri[4] = uint8_t(t.minor);
    }
    // Comes after the signature and version, so a listed byte can replace one of those. The
    // offsets are not checked and must lie inside the array.
    for (const Byte &b : t.pri_bytes) a.pri[b.offset] = b.value;
    return a;
}

std::string layout_of(const FlashRecord &g) {
    std::string text;
    for (int i = 0; i < g.region_count; ++i)
        text += (i ? " " : "") + std::to_string(g.regions[i].block_bytes / 1024) + "Kx" +
                std::to_string(g.regions[i].blocks);
    return text;
}

constexpr uint32_t K = 1024;
const std::vector<Listed> UNIFORM_1M = {{16, 64 * K}};
// Am29LV800B's regions as its table lists them, bottom-up.
const std::vector<Listed> LV800_LISTED = {{1, 16 * K}, {2, 8 * K}, {1, 32 * K}, {15, 64 * K}};
// The small blocks add up to one large block: 8 x 8 KiB + 63 x 64 KiB = 4 MiB, which is size code
// 22, in 71 blocks.
const std::vector<Listed> BOOT_4M = {{8, 8 * K}, {63, 64 * K}};

struct PartCase {
    const char *name;
    Table table;
    const char *layout; // address order
    BootBlocks boot;
    CommandSet commands;
    uint32_t blocks;
    uint32_t buffer_bytes;
    bool bypass;
    FactSource bypass_source;
    FactSource boot_source;
    bool locked;
    ProgramMethod method;
};

class CfiParts : public ::testing::TestWithParam<PartCase> {};

TEST_P(CfiParts, GeometryInAddressOrder) {
    const PartCase &c = GetParam();
    FlashRecord g{};
    ASSERT_EQ(parse_cfi_geometry(answer_of(c.table), &g), CfiRefusal::none);
    EXPECT_EQ(g.size_bytes, 1u << c.table.size_code);
    EXPECT_EQ(layout_of(g), c.layout);
    EXPECT_EQ(g.boot, c.boot);
    EXPECT_EQ(g.commands, c.commands);
    EXPECT_EQ(g.blocks, c.blocks);
    EXPECT_EQ(g.buffer_bytes, c.buffer_bytes);
    EXPECT_EQ(g.unlock_bypass, c.bypass);
    EXPECT_EQ(g.bypass_source, c.bypass_source);
    EXPECT_EQ(g.boot_source, c.boot_source);
    EXPECT_EQ(g.locked_at_power_up, c.locked);
    EXPECT_EQ(program_method(g), c.method);
    EXPECT_EQ(g.erase_max_ms, 1024u << 4);
    EXPECT_EQ(g.word_max_us, 16u << 5);
}

constexpr FactSource CFI = FactSource::cfi, ID = FactSource::identifier, PROBE = FactSource::probe;

// Leaves the command set at its default, 0x0002. Where the primary table is version 1.0 or absent,
// bit 7 of the device ID tells the boot end: set in 0x22DA for top, clear in 0x225B for bottom.
Table amd(std::vector<Listed> regions, uint8_t size, uint16_t device, char minor, std::vector<Byte> pri = {}) {
    Table t;
    t.regions = std::move(regions);
    t.size_code = size;
    t.device = device;
    t.minor = minor;
    t.pri_bytes = std::move(pri);
    return t;
}

// The size is fixed at 4 MiB, so the regions passed in must add up to that. Both 0x0003 and 0x0001
// are expected to parse as the Intel command set.
Table intel(std::vector<Listed> regions, std::vector<Byte> pri, uint16_t set = 0x0003) {
    Table t;
    t.command_set = set;
    t.regions = std::move(regions);
    t.size_code = 22;
    t.device = 0x8897; // its top bit means nothing to Intel parts
    t.pri_bytes = std::move(pri);
    return t;
}

// Works on its own copy of the table, so the shared region lists and other cases stay as they are.
Table with_buffer(Table t, uint8_t code) {
    t.buffer_code = code;
    return t;
}

Table without_pri(Table t) {
    t.pri = false;
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, CfiParts,
    ::testing::Values(
        // The menu's part (0001/22DA): its 1.0 table has no bypass byte, its codes say it takes bypass.
        PartCase{"uniform_pri_1_0", amd(UNIFORM_1M, 20, 0x22DA, '0'), "64Kx16", BootBlocks::uniform,
                 CommandSet::amd, 16, 0, true, ID, CFI, false, ProgramMethod::unlock_bypass},
        PartCase{"top_by_device_id", amd(LV800_LISTED, 20, 0x22DA, '0'), "64Kx15 32Kx1 8Kx2 16Kx1",
                 BootBlocks::top, CommandSet::amd, 19, 0, true, ID, ID, false, ProgramMethod::unlock_bypass},
        // Tables before 1.4 say nothing of bypass: the job tries it first.
        PartCase{"bottom_by_device_id", amd(LV800_LISTED, 20, 0x225B, '0'), "16Kx1 8Kx2 32Kx1 64Kx15",
                 BootBlocks::bottom, CommandSet::amd, 19, 0, false, PROBE, ID, false, ProgramMethod::unlock_bypass},
        PartCase{"no_pri_table_top_by_device_id", without_pri(amd(LV800_LISTED, 20, 0x22C4, '0')),
                 "64Kx15 32Kx1 8Kx2 16Kx1", BootBlocks::top, CommandSet::amd, 19, 0, false, PROBE, ID, false,
                 ProgramMethod::unlock_bypass},
        // From 1.1 on the flag decides; the device ID's bit does not. A byte
        // at P+0x11 of a 1.1 or 1.3 table is past the table's end.
        PartCase{"top_flag_reverses", amd(BOOT_4M, 22, 0x2249, '3', {{0xF, 3}, {0x11, 1}}), "64Kx63 8Kx8",
                 BootBlocks::top, CommandSet::amd, 71, 0, false, PROBE, CFI, false, ProgramMethod::unlock_bypass},
        PartCase{"bottom_flag_keeps", amd({{8, 8 * K}, {127, 64 * K}}, 23, 0x22CB, '1', {{0xF, 2}, {0x11, 1}}),
                 "8Kx8 64Kx127", BootBlocks::bottom, CommandSet::amd, 135, 0, false, PROBE, CFI, false,
                 ProgramMethod::unlock_bypass},
        PartCase{"flag_without_bypass_byte", amd(BOOT_4M, 22, 0x22F6, '1', {{0xF, 2}}), "8Kx8 64Kx63",
                 BootBlocks::bottom, CommandSet::amd, 71, 0, false, PROBE, CFI, false, ProgramMethod::unlock_bypass},
        PartCase{"pri_1_4_offers_bypass", amd(BOOT_4M, 22, 0x22F6, '4', {{0xF, 2}, {0x11, 1}}), "8Kx8 64Kx63",
                 BootBlocks::bottom, CommandSet::amd, 71, 0, true, CFI, CFI, false, ProgramMethod::unlock_bypass},
        PartCase{"pri_1_4_without_bypass", amd(BOOT_4M, 22, 0x22F6, '4', {{0xF, 2}, {0x11, 0}}), "8Kx8 64Kx63",
                 BootBlocks::bottom, CommandSet::amd, 71, 0, false, CFI, CFI, false, ProgramMethod::four_cycle},
        PartCase{"write_buffer_uniform",
                 with_buffer(amd({{128, 128 * K}}, 24, 0x227E, '3', {{0xF, 5}, {0x11, 1}}), 6), "128Kx128",
                 BootBlocks::uniform, CommandSet::amd, 128, 64, false, PROBE, CFI, false, ProgramMethod::write_buffer},
        PartCase{"intel_bottom_locked", intel(BOOT_4M, {{5, 0x66}, {6, 0}}), "8Kx8 64Kx63", BootBlocks::bottom,
                 CommandSet::intel, 71, 0, false, CFI, CFI, true, ProgramMethod::intel_word},
        PartCase{"intel_top_in_address_order", intel({{63, 64 * K}, {8, 8 * K}}, {{5, 0x06}}, 0x0001),
                 "64Kx63 8Kx8", BootBlocks::top, CommandSet::intel, 71, 0, false, CFI, CFI, false,
                 ProgramMethod::intel_word}),
    [](const auto &info) { return std::string(info.param.name); });

struct RefusalCase {
    const char *name;
    Table table;
    CfiRefusal refusal;
};

class CfiRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CfiRefusals, SaysWhy) {
    FlashRecord g{};
    EXPECT_EQ(parse_cfi_geometry(answer_of(GetParam().table), &g), GetParam().refusal);
}

// Changes a copy, so each refusal case differs from an accepted table only in what its lambda
// sets. The lambdas must capture nothing, or they would not convert to the function pointer.
Table changed(Table t, void (*change)(Table *)) {
    change(&t);
    return t;
}

// Built at start-up from UNIFORM_1M, so it must stay below it: objects in one file are initialised
// in the order they are defined.
const Table GOOD = amd(UNIFORM_1M, 20, 0x22DA, '0');

// Cases that expect none mark the accepted side of a limit. The last two miss the 1 MiB size by
// one block each way, at 960 and 1088 KiB.
INSTANTIATE_TEST_SUITE_P(
    Tables, CfiRefusals,
    ::testing::Values(
        RefusalCase{"no_qry", changed(GOOD, [](Table *t) { t->qry = false; }), CfiRefusal::no_answer},
        RefusalCase{"32_mib", changed(GOOD, [](Table *t) {
                        // The regions grow along with the size code, 256 x 128 KiB = 32 MiB, so
                        // the table agrees with itself and only its size can be the reason for
                        // refusal.
                        t->size_code = 25;
                        t->regions = {{256, 128 * K}};
                    }),
                    CfiRefusal::too_large},
        RefusalCase{"16_mib_is_the_limit", changed(GOOD, [](Table *t) {
                        t->size_code = 24;
                        t->regions = {{256, 64 * K}};
                    }),
                    CfiRefusal::none},
        RefusalCase{"x8_only", changed(GOOD, [](Table *t) { t->interface = 0; }), CfiRefusal::no_x16},
        RefusalCase{"x32_only", changed(GOOD, [](Table *t) { t->interface = 3; }), CfiRefusal::no_x16},
        RefusalCase{"x16_only", changed(GOOD, [](Table *t) { t->interface = 1; }), CfiRefusal::none},
        RefusalCase{"unknown_command_set", changed(GOOD, [](Table *t) { t->command_set = 0x0004; }),
                    CfiRefusal::command_set},
        RefusalCase{"no_region", changed(GOOD, [](Table *t) { t->regions.clear(); }), CfiRefusal::regions},
        RefusalCase{"regions_short_of_the_size", changed(GOOD, [](Table *t) { t->regions = {{15, 64 * K}}; }),
                    CfiRefusal::regions},
        RefusalCase{"regions_past_the_size", changed(GOOD, [](Table *t) { t->regions = {{17, 64 * K}}; }),
                    CfiRefusal::regions}),
    [](const auto &info) { return std::string(info.param.name); });

// Blocks are numbered in address order over every region.
TEST(CfiBlocks, NumberedInAddressOrderOverTheRegions) {
    FlashRecord g{};
    ASSERT_EQ(parse_cfi_geometry(answer_of(amd(LV800_LISTED, 20, 0x22DA, '0')), &g), CfiRefusal::none);
    struct Row {
        uint32_t n, first_word, words;
    };
    for (const Row &r : {Row{0, 0, 0x8000}, Row{14, 14 * 0x8000, 0x8000}, Row{15, 0x78000, 0x4000},
                         Row{16, 0x7C000, 0x1000}, Row{17, 0x7D000, 0x1000}, Row{18, 0x7E000, 0x2000}}) {
        EraseBlock b = erase_block(g, r.n);
        EXPECT_EQ(b.first_word, r.first_word) << "block " << r.n;
        EXPECT_EQ(b.words, r.words) << "block " << r.n;
        EXPECT_EQ(block_of_word(g, r.first_word), r.n);
        EXPECT_EQ(block_of_word(g, r.first_word + r.words - 1), r.n);
    }
    EXPECT_EQ(largest_region(g).block_bytes, 64 * K);
    EXPECT_EQ(largest_region(g).blocks, 15u);
}

} // namespace
