// The record of the flash part against the part itself: the sector map it
// makes, and the answers of the simulated flash (written from the hardware's
// side, with its own copy of the facts) to the record's own command bytes.
#include <gtest/gtest.h>

#include <string>

#include "flash/flash_part.h"
#include "flash/sector_map.h"
#include "sim/amd_flash.h"
#include "sim/sim_options.h"

namespace {

struct SectorRow {
    int n;
    uint32_t first_word, last_word, cpu_address;
};

TEST(FlashPart, SectorMapHasTheRowsOfThePart) {
    const SectorRow rows[] = {
        {0, 0x00000, 0x07FFF, 0xBFC00000},
        {1, 0x08000, 0x0FFFF, 0xBFC10000},
        {3, 0x18000, 0x1FFFF, 0xBFC30000},
        {10, 0x50000, 0x57FFF, 0xBFCA0000},
        {15, 0x78000, 0x7FFFF, 0xBFCF0000},
    };
    ASSERT_EQ(SECTOR_COUNT, 16);
    for (const SectorRow &r : rows) {
        EXPECT_EQ(SECTOR_MAP[r.n].first_word, r.first_word) << r.n;
        EXPECT_EQ(SECTOR_MAP[r.n].last_word, r.last_word) << r.n;
        EXPECT_EQ(SECTOR_MAP[r.n].cpu_address, r.cpu_address) << r.n;
        EXPECT_EQ(sector_of_cpu_address(r.cpu_address), r.n);
        EXPECT_EQ(sector_of_first_word(r.first_word), r.n);
    }
    // The rows tile the part without gap or overlap.
    for (int n = 1; n < SECTOR_COUNT; ++n) EXPECT_EQ(SECTOR_MAP[n].first_word, SECTOR_MAP[n - 1].last_word + 1);
    EXPECT_EQ(SECTOR_MAP[SECTOR_COUNT - 1].last_word, FLASH_PART.words - 1);
    EXPECT_EQ(FLASH_CPU_END, 0xBFD00000u);
    EXPECT_EQ(sector_of_cpu_address(0xBFC30002), -1);
    EXPECT_EQ(sector_of_cpu_address(FLASH_CPU_END), -1);
}

// The identification as the console shows it and as a number agree.
TEST(FlashPart, IdcodePatternSpellsTheIdcode) {
    std::string bits;
    for (const char *p = FLASH_PART.idcode_pattern; *p; ++p)
        if (*p != ' ') bits += *p;
    ASSERT_EQ(bits.size(), 32u);
    EXPECT_EQ(std::stoul(bits, nullptr, 2), FLASH_PART.idcode);
    EXPECT_EQ(SimOptions{}.idcode, FLASH_PART.idcode) << "the simulated L64108 answers another identification";
}

class SimulatedFlash : public ::testing::Test {
  protected:
    void write(uint32_t word_address, uint16_t value) { flash.write(word_address, value, now_us += 10); }
    uint16_t read(uint32_t word_address) {
        flash.begin_read(now_us += 10);
        return flash.read(word_address, now_us);
    }
    void unlock() {
        write(FLASH_PART.unlock_address_1, FLASH_PART.commands.unlock_1);
        write(FLASH_PART.unlock_address_2, FLASH_PART.commands.unlock_2);
    }
    AmdFlash flash;
    uint64_t now_us = 0;
};

TEST_F(SimulatedFlash, AutoselectAnswersTheRecordsCodes) {
    unlock();
    write(FLASH_PART.unlock_address_1, FLASH_PART.commands.autoselect);
    EXPECT_EQ(read(0), FLASH_PART.manufacturer_id);
    EXPECT_EQ(read(1), FLASH_PART.device_id);
    write(FLASH_PART.reset_address, FLASH_PART.commands.reset);
    EXPECT_EQ(flash.mode(), AmdFlash::Mode::read_array);
}

// What the CFI table says of the geometry and the embedded operations' times
// is what the record says.
TEST_F(SimulatedFlash, CfiQueryAnswersTheRecordsGeometryAndTimes) {
    write(FLASH_PART.cfi_query_address, FLASH_PART.commands.cfi_query);
    const uint32_t q = FLASH_PART.cfi_answer_address;
    EXPECT_EQ(read(q), 'Q');
    EXPECT_EQ(read(q + 1), 'R');
    EXPECT_EQ(read(q + 2), 'Y');
    EXPECT_EQ(1u << read(0x27), 2 * FLASH_PART.words) << "device size in bytes";
    EXPECT_EQ(read(0x2C), 1) << "one erase-block region";
    EXPECT_EQ((read(0x2D) | read(0x2E) << 8) + 1, FLASH_PART.sectors);
    EXPECT_EQ((read(0x2F) | read(0x30) << 8) * 256u, 2 * FLASH_PART.sector_words);

    const uint32_t program_typical_us = 1u << read(0x1F);
    const uint32_t erase_typical_ms = 1u << read(0x21);
    EXPECT_EQ(FLASH_PART.times.word_typical_us, program_typical_us);
    EXPECT_EQ(FLASH_PART.times.word_max_us, program_typical_us << read(0x23));
    EXPECT_EQ(FLASH_PART.times.erase_typical_ms, erase_typical_ms);
    EXPECT_EQ(FLASH_PART.times.erase_max_ms, erase_typical_ms << read(0x25));
    write(FLASH_PART.reset_address, FLASH_PART.commands.reset);
    EXPECT_EQ(flash.mode(), AmdFlash::Mode::read_array);
}

// The record's erase and bypass bytes, in the sequences the tool sends, do
// what the part does with them.
TEST_F(SimulatedFlash, RecordsEraseAndBypassBytesEraseAndProgram) {
    const uint32_t sector = 5 * FLASH_PART.sector_words;
    flash.array()[sector + 7] = 0x1234;
    unlock();
    write(FLASH_PART.unlock_address_1, FLASH_PART.commands.erase_setup);
    unlock();
    write(sector, FLASH_PART.commands.sector_erase);
    now_us += uint64_t(FLASH_PART.times.erase_max_ms) * 1000;
    EXPECT_FALSE(flash.busy(now_us));
    EXPECT_EQ(read(sector + 7), 0xFFFF);

    unlock();
    write(FLASH_PART.unlock_address_1, FLASH_PART.commands.unlock_bypass);
    EXPECT_TRUE(flash.unlock_bypass());
    write(FLASH_PART.unlock_address_1, FLASH_PART.commands.bypass_program);
    write(sector + 7, 0xA5C3);
    now_us += FLASH_PART.times.word_max_us;
    write(FLASH_PART.unlock_address_1, FLASH_PART.commands.bypass_reset_1);
    write(FLASH_PART.unlock_address_2, FLASH_PART.commands.bypass_reset_2);
    EXPECT_FALSE(flash.unlock_bypass());
    EXPECT_EQ(read(sector + 7), 0xA5C3);
}

} // namespace
