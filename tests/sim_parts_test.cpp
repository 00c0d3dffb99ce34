// The flash parts the simulated receiver carries, seen from the bus: what
// each answers to the CFI query and to autoselect, which words a block
// erase reaches, how programming behaves. The expected figures are the
// datasheets', written here on their own, so that a wrong entry in the
// simulator's part table fails.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/sim_part_bus.h"

namespace {

struct Region {
    uint16_t blocks;
    uint32_t bytes;
};

struct Block {
    uint32_t first_byte;
    uint32_t bytes;
};

struct PartFacts {
    const char *option; // "part=..." or "" for the receiver's own part
    uint16_t command_set;
    uint8_t pri_at;
    uint8_t size_code;    // 2^n bytes
    uint8_t interface;    // 1 x16, 2 x8/x16
    uint8_t buffer_code;  // 2^n bytes, 0 for none
    std::vector<Region> cfi_regions; // in the order the part lists them
    char pri_minor;       // PRI version 1.x
    uint8_t boot_flag;    // P+0xF (AMD); PRI 1.0 tables end before it and read 0
    uint8_t pri_last;     // AMD: the table's last byte (1.0 P+0xC, 1.1 P+0xF, 1.3 P+0x10); all past it read 0
    uint16_t manufacturer;
    std::vector<uint16_t> device; // at 01, then 0E and 0F
    std::vector<Block> blocks;    // some blocks in address order: the first, the boot blocks, the last
    friend void PrintTo(const PartFacts &p, std::ostream *os) { *os << (*p.option ? p.option : "default"); }
};

constexpr uint16_t AMD = 0x0002, INTEL_STANDARD = 0x0003;
constexpr uint32_t K = 1024;

const PartFacts PARTS[] = {
    {"", AMD, 0x40, 20, 2, 0, {{16, 64 * K}}, '0', 0, 0x9, 0x0001, {0x22DA},
     {{0, 64 * K}, {0x10000, 64 * K}, {0xF0000, 64 * K}}},
    {"part=am29lv800bt", AMD, 0x40, 20, 2, 0, {{1, 16 * K}, {2, 8 * K}, {1, 32 * K}, {15, 64 * K}}, '0', 0, 0xC,
     0x0001, {0x22DA},
     {{0, 64 * K}, {0xE0000, 64 * K}, {0xF0000, 32 * K}, {0xF8000, 8 * K}, {0xFA000, 8 * K}, {0xFC000, 16 * K}}},
    {"part=am29lv800bb", AMD, 0x40, 20, 2, 0, {{1, 16 * K}, {2, 8 * K}, {1, 32 * K}, {15, 64 * K}}, '0', 0, 0xC,
     0x0001, {0x225B},
     {{0, 16 * K}, {0x4000, 8 * K}, {0x6000, 8 * K}, {0x8000, 32 * K}, {0x10000, 64 * K}, {0xF0000, 64 * K}}},
    {"part=am29lv160db", AMD, 0x40, 21, 2, 0, {{1, 16 * K}, {2, 8 * K}, {1, 32 * K}, {31, 64 * K}}, '0', 0, 0xC,
     0x0001, {0x2249},
     {{0, 16 * K}, {0x4000, 8 * K}, {0x6000, 8 * K}, {0x8000, 32 * K}, {0x10000, 64 * K}, {0x1F0000, 64 * K}}},
    {"part=am29lv320dt", AMD, 0x40, 22, 2, 0, {{8, 8 * K}, {63, 64 * K}}, '3', 3, 0x10, 0x0001, {0x22F6},
     {{0, 64 * K}, {0x3E0000, 64 * K}, {0x3F0000, 8 * K}, {0x3F2000, 8 * K}, {0x3FE000, 8 * K}}},
    {"part=mx29lv640eb", AMD, 0x40, 23, 2, 0, {{8, 8 * K}, {127, 64 * K}}, '1', 2, 0xF, 0x00C2, {0x22CB},
     {{0, 8 * K}, {0x2000, 8 * K}, {0xE000, 8 * K}, {0x10000, 64 * K}, {0x7F0000, 64 * K}}},
    {"part=s29gl128p", AMD, 0x40, 24, 2, 6, {{128, 128 * K}}, '3', 5, 0x10, 0x0001, {0x227E, 0x2221, 0x2201},
     {{0, 128 * K}, {0x20000, 128 * K}, {0xFE0000, 128 * K}}},
    {"part=m29w160et", AMD, 0x40, 21, 2, 0, {{1, 16 * K}, {2, 8 * K}, {1, 32 * K}, {31, 64 * K}}, '0', 0, 0xC,
     0x0020, {0x22C4},
     {{0, 64 * K}, {0x1E0000, 64 * K}, {0x1F0000, 32 * K}, {0x1F8000, 8 * K}, {0x1FA000, 8 * K},
      {0x1FC000, 16 * K}}},
    {"part=28f320b3b", INTEL_STANDARD, 0x35, 22, 1, 0, {{8, 8 * K}, {63, 64 * K}}, '0', 0, 0, 0x0089, {0x8897},
     {{0, 8 * K}, {0x2000, 8 * K}, {0xE000, 8 * K}, {0x10000, 64 * K}, {0x3F0000, 64 * K}}},
    {"part=28f320c3b", INTEL_STANDARD, 0x35, 22, 1, 0, {{8, 8 * K}, {63, 64 * K}}, '0', 0, 0, 0x0089, {0x88C5},
     {{0, 8 * K}, {0x2000, 8 * K}, {0xE000, 8 * K}, {0x10000, 64 * K}, {0x3F0000, 64 * K}}},
};

// One part in a receiver of its own, driven through boundary scans under
// EXTEST as a cable would.
class PartOnBus : public PartBusTest, public ::testing::WithParamInterface<PartFacts> {
  protected:
    void SetUp() override { open(GetParam().option); }

    bool intel() const { return GetParam().command_set == INTEL_STANDARD; }
    uint32_t words() const { return (1u << GetParam().size_code) / 2; }
    uint16_t cfi(uint32_t offset) { return read(offset); }
    uint16_t cfi16(uint32_t offset) { return static_cast<uint16_t>(read(offset) | read(offset + 1) << 8); }
    // To read mode after whatever came before.
    void read_mode() { write(0, intel() ? 0xFF : 0xF0); }
    void enter_cfi() { write(0x55, 0x98); }
    void program(uint32_t word, uint16_t data) {
        if (intel()) {
            write(word, 0x40);
            write(word, data);
        } else {
            unlock_amd();
            write(0x555, 0xA0);
            write(word, data);
        }
        r.advance_us(1000); // the next bus cycle would see it done anyway
        read_mode();
    }
    void unlock_block(uint32_t word) {
        if (!intel()) return;
        write(word, 0x60);
        write(word, 0xD0);
    }
    void erase(uint32_t word) {
        if (intel()) {
            write(word, 0x20);
            write(word, 0xD0);
        } else {
            unlock_amd();
            write(0x555, 0x80);
            unlock_amd();
            write(word, 0x30);
        }
        r.advance_us(2000);
        read_mode();
    }
};

TEST_P(PartOnBus, CfiQueryTellsSizeInterfaceCommandSetAndRegions) {
    const PartFacts &p = GetParam();
    enter_cfi();
    EXPECT_EQ(cfi(0x10), 'Q');
    EXPECT_EQ(cfi(0x11), 'R');
    EXPECT_EQ(cfi(0x12), 'Y');
    EXPECT_EQ(cfi16(0x13), p.command_set);
    EXPECT_EQ(cfi16(0x15), p.pri_at);
    EXPECT_EQ(cfi(0x27), p.size_code);
    EXPECT_EQ(cfi16(0x28), p.interface);
    EXPECT_EQ(cfi16(0x2A), p.buffer_code);
    ASSERT_EQ(cfi(0x2C), p.cfi_regions.size());
    uint32_t total = 0;
    for (size_t i = 0; i < p.cfi_regions.size(); ++i) {
        const uint32_t at = 0x2D + 4 * static_cast<uint32_t>(i);
        EXPECT_EQ(cfi16(at) + 1u, p.cfi_regions[i].blocks) << "region " << i;
        EXPECT_EQ(cfi16(at + 2) * 256u, p.cfi_regions[i].bytes) << "region " << i;
        total += p.cfi_regions[i].blocks * p.cfi_regions[i].bytes;
    }
    EXPECT_EQ(total, 1u << p.size_code) << "the regions cover the part";
    // Typical and maximum times: present, and a maximum above the typical.
    EXPECT_GT(cfi(0x1F), 0);
    EXPECT_GT(cfi(0x21), 0);
    EXPECT_GT(cfi(0x23), 0);
    EXPECT_GT(cfi(0x25), 0);
    EXPECT_EQ(cfi(0x20) != 0, p.buffer_code != 0) << "a buffer time only where there is a buffer";

    const uint32_t pri = p.pri_at;
    EXPECT_EQ(cfi(pri), 'P');
    EXPECT_EQ(cfi(pri + 1), 'R');
    EXPECT_EQ(cfi(pri + 2), 'I');
    EXPECT_EQ(cfi(pri + 3), '1');
    EXPECT_EQ(cfi(pri + 4), p.pri_minor);
    if (!intel()) {
        EXPECT_EQ(cfi(pri + 0xF), p.boot_flag) << "boot flag";
        // The table ends where its version's does: no unlock-bypass byte
        // at P+0x11 before 1.4.
        for (uint32_t k = p.pri_last + 1u; k < 0x20; ++k) EXPECT_EQ(cfi(pri + k), 0) << "past the table, P+" << k;
    }
    read_mode();
    EXPECT_EQ(read(0x10), 0xFFFF) << "back to the array";
}

TEST_P(PartOnBus, AutoselectGivesTheManufacturerAndDeviceCodes) {
    const PartFacts &p = GetParam();
    cells()[0] = 0x1234;
    cells()[1] = 0x5678;
    if (intel()) {
        write(0, 0x90);
    } else {
        unlock_amd();
        write(0x555, 0x90);
    }
    EXPECT_EQ(read(0x00), p.manufacturer);
    EXPECT_EQ(read(0x01), p.device[0]);
    if (p.device.size() == 3) {
        EXPECT_EQ(read(0x0E), p.device[1]);
        EXPECT_EQ(read(0x0F), p.device[2]);
    }
    read_mode();
    EXPECT_EQ(read(0x00), 0x1234);
    EXPECT_EQ(read(0x01), 0x5678);
}

// Every word written 0 first: after the erase exactly the block's own words
// read erased. The command goes to a word in the middle of the block.
TEST_P(PartOnBus, EachBlockEraseReachesExactlyItsOwnWords) {
    for (const Block &b : GetParam().blocks) {
        const uint32_t first = b.first_byte / 2, end = first + b.bytes / 2;
        std::fill_n(cells(), words(), 0x0000);
        unlock_block(first);
        erase(first + b.bytes / 4 + 3);
        uint32_t erased = 0, outside = 0;
        for (uint32_t w = 0; w < words(); ++w) {
            const bool inside = w >= first && w < end;
            if (cells()[w] == 0xFFFF) ++erased;
            if (inside != (cells()[w] == 0xFFFF)) ++outside;
        }
        EXPECT_EQ(erased, b.bytes / 2) << "block at byte " << std::hex << b.first_byte;
        EXPECT_EQ(outside, 0u) << "block at byte " << std::hex << b.first_byte;
    }
    EXPECT_TRUE(r.faults().empty());
}

TEST_P(PartOnBus, ProgramClearsBitsOnly) {
    const uint32_t w = words() - 0x100;
    unlock_block(w);
    program(w, 0x0FF0);
    program(w, 0xF00F);
    EXPECT_EQ(read(w), 0x0000) << "a 1 written over a 0 leaves the 0";
    program(w + 1, 0x00FF);
    program(w + 1, 0xFFFF);
    EXPECT_EQ(read(w + 1), 0x00FF);
    EXPECT_EQ(read(w + 2), 0xFFFF);
    EXPECT_TRUE(r.faults().empty());
}

// The part decodes every word-address line it has, up to A22 from byte
// address bit 23, and none above.
TEST_P(PartOnBus, TheTopWordIsReachedThroughEveryAddressLine) {
    const uint32_t top = words() - 1;
    unlock_block(top);
    program(top, 0x1357);
    EXPECT_EQ(cells()[top], 0x1357);
    EXPECT_EQ(cells()[top >> 1], 0xFFFF) << "the highest line is decoded";
    EXPECT_EQ(read(top), 0x1357);
    if (words() < 0x800000) {
        EXPECT_EQ(read(top + words()), 0x1357) << "a line the part lacks is not decoded";
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, PartOnBus, ::testing::ValuesIn(PARTS), [](const auto &info) {
    std::string name = info.param.option;
    if (name.empty()) return std::string("default");
    return name.substr(5);
});

// dq5= and zeroed= count in the part's own blocks: on a bottom-boot part
// block 1 is the first 8 KiB block (words 2000-2FFF), block 2 the next.
class BlockFaults : public PartBusTest {};

TEST_F(BlockFaults, Dq5AndZeroedFollowThePartsBlocks) {
    open("part=am29lv800bb,dq5=1,zeroed=3010");
    std::fill_n(cells(), words(), 0x0000);
    for (uint32_t block : {0x3000u, 0x2000u}) {
        unlock_amd();
        write(0x555, 0x80);
        unlock_amd();
        write(block + 0x10, 0x30);
        r.advance_us(2000);
    }
    EXPECT_EQ(read(0x2000) & 0x20, 0x20) << "DQ5: block 1's erase ran past its limit";
    write(0, 0xF0);
    EXPECT_EQ(read(0x2000), 0x0000) << "block 1 kept its data";
    EXPECT_EQ(read(0x3000), 0xFFFF);
    EXPECT_EQ(read(0x3010), 0x0000) << "the zeroed word of block 2";
    EXPECT_EQ(read(0x3FFF), 0xFFFF);
    EXPECT_EQ(read(0x4000), 0x0000) << "block 3 untouched";
}

TEST_F(BlockFaults, ZeroedOnTheIntelPart) {
    open("part=28f320b3b,zeroed=8005");
    write(0x8000, 0x60);
    write(0x8000, 0xD0);
    write(0x8000, 0x20);
    write(0x8000, 0xD0);
    r.advance_us(2000);
    write(0, 0xFF);
    EXPECT_EQ(read(0x8004), 0xFFFF);
    EXPECT_EQ(read(0x8005), 0x0000);
}

// The embedded operations take the part's typical times on the sim's clock
// (no erase-ms= given): busy one microsecond before, done at the time.
struct PartTimes {
    const char *option;
    bool intel;
    uint32_t word_us;
    uint32_t erase_ms;
    friend void PrintTo(const PartTimes &p, std::ostream *os) { *os << p.option; }
};

class PartTime : public ::testing::TestWithParam<PartTimes> {
  protected:
    void SetUp() override {
        SimOptions o;
        std::string error;
        ASSERT_TRUE(parse_sim_options(GetParam().option, &o, &error)) << error;
        r.configure(o);
    }
    void write(uint32_t word, uint16_t data) { r.flash().write(word, data, now); }
    void unlock_amd() {
        write(0x555, 0xAA);
        write(0x2AA, 0x55);
    }
    void program(uint32_t word, uint16_t data) {
        if (GetParam().intel) {
            write(word, 0x40);
        } else {
            unlock_amd();
            write(0x555, 0xA0);
        }
        write(word, data);
    }
    void erase(uint32_t word) {
        if (GetParam().intel) {
            write(word, 0x20);
            write(word, 0xD0);
            return;
        }
        unlock_amd();
        write(0x555, 0x80);
        unlock_amd();
        write(word, 0x30);
    }
    Receiver r;
    uint64_t now = 1000;
};

TEST_P(PartTime, ProgramAndEraseTakeThePartsTypicalTimes) {
    const uint32_t word = 0x10000, word_us = GetParam().word_us;
    const uint64_t erase_us = uint64_t{GetParam().erase_ms} * 1000;
    if (GetParam().intel) {
        write(word, 0x60);
        write(word, 0xD0);
    }
    program(word, 0x1234);
    EXPECT_TRUE(r.flash().busy(now + word_us - 1));
    EXPECT_FALSE(r.flash().busy(now + word_us));
    now += word_us;
    erase(word);
    EXPECT_TRUE(r.flash().busy(now + erase_us - 1));
    EXPECT_FALSE(r.flash().busy(now + erase_us + 50)); // AMD: the window for more sectors first
    EXPECT_EQ(r.flash().array()[word], 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Parts, PartTime,
                         ::testing::Values(PartTimes{"", false, 16, 700}, PartTimes{"part=am29lv800bt", false, 11, 700},
                                           PartTimes{"part=am29lv800bb", false, 11, 700},
                                           PartTimes{"part=am29lv160db", false, 11, 700},
                                           PartTimes{"part=am29lv320dt", false, 9, 700},
                                           PartTimes{"part=mx29lv640eb", false, 11, 700},
                                           PartTimes{"part=s29gl128p", false, 60, 500},
                                           PartTimes{"part=m29w160et", false, 10, 800},
                                           PartTimes{"part=28f320b3b", true, 22, 1000},
                                           PartTimes{"part=28f320b3b,erase-ms=3", true, 22, 3}));

} // namespace
