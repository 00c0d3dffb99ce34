// The scans under the commands for scripts, on the simulated receiver: a
// pipelined read gives every word, first and last included, at one scan per
// word with 16 status reads each; on a cable fast enough to outrun the flash
// idle cycles keep a read's address 1 us ahead of its capture and the next
// command a word's typical program time after its data strobe.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "flash/block_commands.h"
#include "flash/flash_commands.h"
#include "flash/flash_query.h"
#include "flash/pipelined_read.h"
#include "cable/port.h"
#include "cable/tck_period.h"
#include "tests/sim_fixture.h"

namespace {

// Counts the port accesses on their way to the installed port.
struct CountingPort {
    PortBackend inner{};
    uint64_t writes = 0, reads = 0;
    void install() {
        inner = port;
        port = PortBackend{[](void *c, uint8_t v) {
                               auto *self = static_cast<CountingPort *>(c);
                               ++self->writes;
                               self->inner.write_data(self->inner.ctx, v);
                           },
                           [](void *c) {
                               auto *self = static_cast<CountingPort *>(c);
                               ++self->reads;
                               return self->inner.read_status(self->inner.ctx);
                           },
                           this};
    }
    void remove() const { port = inner; }
};

constexpr uint64_t SCAN_CYCLES = 399; // 384 for the scan, 15 for the EXTEST reload

class PipelinedRead : public SimFixture {
  protected:
    void TearDown() override {
        bit_level_tck_period_ns = 200;
        SimFixture::TearDown();
    }
    // Words of a run read at word first, and what the port saw.
    std::vector<uint16_t> read_counted(uint32_t first, uint32_t count, CountingPort *counted) {
        std::vector<uint16_t> got(count);
        counted->install();
        read_words_pipelined(first, count, got.data());
        counted->remove();
        return got;
    }
};

TEST_F(PipelinedRead, EveryWordFirstAndLastAtOneScanPerWordWithSixteenSamples) {
    for (uint32_t w = 0x7FF0; w < 0x8010; ++w) set_flash_word(w, uint16_t(w * 0x9E37u + 1));
    set_flash_word(0x7FF0, 0x8001); // the first word, top bit set
    set_flash_word(0x800F, 0x0001); // the last
    prepare_target();
    for (uint32_t count : {1u, 2u, 32u}) {
        CountingPort counted;
        std::vector<uint16_t> got = read_counted(0x7FF0, count, &counted);
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(got[i], flash_word(0x7FF0 + i)) << count << " words, word " << i;
        EXPECT_EQ(counted.writes, 2 * SCAN_CYCLES * (count + 1)) << count << " words";
        EXPECT_EQ(counted.reads, 16u * count) << "only the data-in cells are sampled";
    }
    EXPECT_EQ(faults(), std::vector<std::string>{});
    EXPECT_TRUE(pins().ce_n && pins().oe_n) << "the run ends with the read cycle closed";
}

// A cable at 100 MHz: 1 us is 100 cycles, of which 24 pass anyway between a
// read scan's update and the next scan's capture; a typical word program of
// 16 us is 1600 cycles, of which the 2 x 372 shifts of the next command's two
// scans (its strobe, and the scan that ends it) pass anyway.
TEST_F(PipelinedRead, AFastCableWaitsInIdleCycles) {
    prepare_target();
    bit_level_tck_period_ns = 10;
    CountingPort counted;
    read_counted(0, 8, &counted);
    EXPECT_EQ(counted.writes, 2 * (SCAN_CYCLES * 9 + (100 - 24) * 8));

    CountingPort program;
    begin_programming(ProgramMethod::unlock_bypass);
    program.install();
    program_word(ProgramMethod::unlock_bypass, 0x100, 0x1234, 16, 0);
    program.remove();
    end_programming(ProgramMethod::unlock_bypass);
    EXPECT_EQ(program.writes, 2 * (4 * SCAN_CYCLES + (1600 - 744)));
    EXPECT_EQ(flash_word(0x100), 0x1234 & 0xFFFF);
}

TEST_F(PipelinedRead, ASlowCableNeedsNoIdleCycles) {
    prepare_target();
    CountingPort program;
    begin_programming(ProgramMethod::unlock_bypass);
    program.install();
    program_word(ProgramMethod::unlock_bypass, 0x100, 0x1234, 16, 0);
    program.remove();
    end_programming(ProgramMethod::unlock_bypass);
    EXPECT_FALSE(programming_open());
    end_programming(ProgramMethod::unlock_bypass); // a second way out sends nothing more
    EXPECT_EQ(program.writes, 2 * 4 * SCAN_CYCLES);
    EXPECT_EQ(flash_word(0x100), 0x1234);
    // After the preparation's reset: the bypass entry, the word's two
    // cycles, the two-cycle exit.
    std::vector<std::pair<uint32_t, uint16_t>> cycles;
    for (const SimBusWrite &w : bus_writes()) cycles.emplace_back(w.word_address, w.data);
    EXPECT_EQ(cycles, (std::vector<std::pair<uint32_t, uint16_t>>{{0x000, 0xF0},
                                                                   {0x555, 0xAA},
                                                                   {0x2AA, 0x55},
                                                                   {0x555, 0x20},
                                                                   {0x555, 0xA0},
                                                                   {0x100, 0x1234},
                                                                   {0x555, 0x90},
                                                                   {0x2AA, 0x00}}));
    EXPECT_EQ(faults(), std::vector<std::string>{});
}

// The erase ends when the status stops toggling, not after a fixed wait.
class SlowErase : public SimFixture {
    std::string sim_options() const override { return "erase-ms=3000"; }
};

TEST_F(SlowErase, PollingEndsSoonAfterTheEraseAndNeverWritesWhileBusy) {
    set_flash_word(0x28000, 0);
    prepare_target();
    const FlashRecord menu_part = menu_part_geometry();
    const EraseBlock sector = erase_block(menu_part, 5);
    uint32_t took = 0;
    EXPECT_EQ(erase_block_polled(menu_part, sector, 16384, &took).end, FlashEnd::done);
    EXPECT_GE(took, 3000u);
    EXPECT_LT(took, 3000u + 50u);
    EXPECT_EQ(flash_word(0x28000), 0xFFFF);
    EXPECT_EQ(erase_block_polled(menu_part, sector, 1000, &took).end, FlashEnd::timeout);
    EXPECT_GE(took, 1000u);
    EXPECT_LT(took, 1050u);
    EXPECT_EQ(faults(), std::vector<std::string>{});
}

// The bounds come from the flash's own table: another table, other bounds.
TEST_F(PipelinedRead, TheQueryReadsTheTimesFromTheFlashsOwnTable) {
    prepare_target();
    FlashInfo info{};
    query_flash(&info);
    EXPECT_TRUE(info.cfi_ok);
    EXPECT_TRUE(flash_geometry_matches(info));
    EXPECT_EQ(info.manufacturer, 0x0001);
    EXPECT_EQ(info.device, 0x22DA);
    EXPECT_EQ(info.times.erase_max_ms, 16384u);
    EXPECT_EQ(info.times.word_max_us, 512u);
    set_cfi_word(0x21, 0x09); // typical erase 512 ms
    set_cfi_word(0x25, 0x02); // maximum 4 x typical
    set_cfi_word(0x2D, 0x1F); // 32 blocks
    query_flash(&info);
    EXPECT_EQ(info.times.erase_typical_ms, 512u);
    EXPECT_EQ(info.times.erase_max_ms, 2048u);
    EXPECT_FALSE(flash_geometry_matches(info));
    EXPECT_EQ(faults(), std::vector<std::string>{});
}

} // namespace
