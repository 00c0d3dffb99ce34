// The flash command sequences as the flash would take them from the traffic,
// their console lines and their waits on the millisecond clock.
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "flash/boundary_scan.h"
#include "flash/flash_commands.h"
#include "host/console_io.h"
#include "image/image_format.h"
#include "tests/bus_trace.h"
#include "tests/console_texts.h"
#include "tests/test_support.h"

namespace {


class CommandFixture : public CableFixture {
  protected:
    void SetUp() override {
        CableFixture::SetUp();
        init_boundary_cells();
        timed.install();
    }
    void TearDown() override {
        if (image_file) std::fclose(image_file);
        image_file = nullptr;
        CableFixture::TearDown();
    }
    // Opens an image whose data follow a 12-byte header and leaves the file
    // at the first data byte, where the caller of a sector program puts it.
    void open_image(const std::vector<uint8_t> &data) {
        image_file = std::tmpfile();
        ASSERT_NE(image_file, nullptr);
        for (int i = 0; i < 12; ++i) std::fputc(0xEE, image_file);
        for (uint8_t b : data) std::fputc(b, image_file);
        std::fseek(image_file, 12, SEEK_SET);
    }
    long data_position() const { return std::ftell(image_file) - 12; }

    TimedPrints timed;
};

using Writes = std::vector<WriteSeen>;

const Writes SECTOR_ERASE_HEAD = {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x80}, {0x555, 0xAA}, {0x2AA, 0x55}};
const Writes BYPASS_ENTRY = {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x20}};
const Writes BYPASS_RESET = {{0x555, 0x90}, {0x2AA, 0x00}};

Writes concat(std::initializer_list<Writes> parts) {
    Writes out;
    for (const Writes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(CommandFixture, FlashResetWritesF0Outside16Sectors) {
    flash_reset();
    BusTrace t = trace_of(rec);
    EXPECT_EQ(t.writes, (Writes{{0x600000, 0xF0}}));
    EXPECT_EQ(t.scans.size(), 4u);
}

// Status bytes that answer an identification read with the L64108's code.
std::vector<uint8_t> idcode_answer() {
    std::vector<uint8_t> s{0, 0};
    for (int k = 0; k < 32; ++k) s.push_back((0x6139D06Du >> k & 1) ? 0x10 : 0x00);
    s.push_back(0x00);
    return s;
}

TEST_F(CommandFixture, PrepareTargetResetsIdentifiesBypassesThenResetsTheFlash) {
    rec.status_script = idcode_answer();
    prepare_target();
    EXPECT_EQ(con.output, console_texts::IDENT_OK);
    BusTrace t = trace_of(rec);
    EXPECT_EQ(t.cycles, 6 + 56 + 15 + 4 * 399);
    EXPECT_EQ(rec.read_count(), 34u) << "only the identification samples";
    // IDCODE, BYPASS, then EXTEST after each of the reset write's scans.
    EXPECT_EQ(t.instructions_loaded, (std::vector<int>{5, 7, 0, 0, 0, 0}));
    ASSERT_EQ(t.scans.size(), 4u);
    EXPECT_EQ(t.scans[0].instruction, 7) << "the first scan runs through BYPASS";
    EXPECT_EQ(t.writes, (Writes{{0x600000, 0xF0}}));
}

TEST_F(CommandFixture, PrepareTargetGoesOnAfterAFailedIdentification) {
    rec.status_script = {0x10};
    prepare_target();
    EXPECT_EQ(con.output, console_texts::IDENT_ALL_ONES);
    EXPECT_EQ(trace_of(rec).writes, (Writes{{0x600000, 0xF0}}));
}

struct EraseCase {
    friend void PrintTo(const EraseCase &c, std::ostream *os) { *os << "sector " << c.sector; }
    int sector;
    uint32_t first_word;
    const char *line;
};

class SectorErase : public CommandFixture, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(SectorErase, SendsTheEraseThenWaits1000AndThen500Ms) {
    const EraseCase &c = GetParam();
    flash_erase_sector(c.sector);
    uint32_t end = clock.now_ms;
    BusTrace t = trace_of(rec);
    EXPECT_EQ(t.writes, concat({SECTOR_ERASE_HEAD, {{c.first_word, 0x30}}}));
    EXPECT_EQ(t.scans.size(), 6u * 4);
    EXPECT_EQ(con.output, std::string(c.line) + "ok\n");

    // The clock moves one millisecond per reading: a wait of n ms spans n
    // readings and one more that sees the deadline.
    ASSERT_EQ(timed.prints.size(), 2u);
    uint32_t last_access = rec.accesses.back().at;
    uint32_t line_ms = static_cast<uint32_t>(timed.prints[0].first / 1000);
    uint32_t ok_ms = static_cast<uint32_t>(timed.prints[1].first / 1000);
    EXPECT_EQ(line_ms, last_access) << "the line comes before the commands";
    uint32_t before_ok = ok_ms - last_access;
    uint32_t after_ok = end - ok_ms;
    EXPECT_GE(before_ok, 1000u);
    EXPECT_LE(before_ok, 1002u);
    EXPECT_GE(after_ok, 500u);
    EXPECT_LE(after_ok, 502u);
}

INSTANTIATE_TEST_SUITE_P(Sectors, SectorErase,
                         ::testing::Values(EraseCase{0, 0x00000, "Borrando el sector:   0 direccion: BFC00000 "},
                                           EraseCase{3, 0x18000, "Borrando el sector:   3 direccion: BFC30000 "},
                                           EraseCase{10, 0x50000, "Borrando el sector:  10 direccion: BFCA0000 "},
                                           EraseCase{15, 0x78000, "Borrando el sector:  15 direccion: BFCF0000 "}),
                         [](const auto &info) { return "sector_" + std::to_string(info.param.sector); });

struct ProgramCase {
    const char *name;
    friend void PrintTo(const ProgramCase &c, std::ostream *os) { *os << c.name; }
    int sector;
    std::vector<uint8_t> data; // the file from its current position on
    Writes words;              // the words that reach the flash, after each A0
    std::string output;
    long consumed;
};

class SectorProgram : public CommandFixture, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(SectorProgram, ProgramsEveryWordReadInUnlockBypass) {
    const ProgramCase &c = GetParam();
    open_image(c.data);
    flash_program_sector(c.sector, next_image_word);
    Writes expected = BYPASS_ENTRY;
    for (const WriteSeen &w : c.words) {
        expected.push_back({0x555, 0xA0});
        expected.push_back(w);
    }
    expected.insert(expected.end(), BYPASS_RESET.begin(), BYPASS_RESET.end());
    BusTrace t = trace_of(rec);
    EXPECT_EQ(t.writes, expected);
    // Four-scan entry and reset, two two-scan writes per word.
    EXPECT_EQ(t.scans.size(), 3 * 4 + c.words.size() * 4 + 2 * 4);
    EXPECT_EQ(con.output, c.output);
    EXPECT_EQ(data_position(), c.consumed);
    for (const ScanSeen &s : t.scans) EXPECT_TRUE(s.others_intact);
}

const char *P0 = "Programando el sector:  0 direccion: ";

INSTANTIATE_TEST_SUITE_P(
    Files, SectorProgram,
    ::testing::Values(
        ProgramCase{"three_words",
                    0,
                    {0x12, 0x34, 0xFF, 0xFF, 0x00, 0x01},
                    {{0x0, 0x1234}, {0x1, 0xFFFF}, {0x2, 0x0001}},
                    std::string(P0) + "BFC00002 \r" + P0 + "BFC00004 \r" + P0 + "BFC00006 \r" + P0 + "BFC00005 ok\n",
                    6},
        // Nothing left: entry and reset still go out, and the closing line
        // names the byte before the sector.
        ProgramCase{"at_end", 0, {}, {}, std::string(P0) + "BFBFFFFF ok\n", 0},
        ProgramCase{"odd_last_byte",
                    2,
                    {0xAB, 0xCD, 0xEF},
                    {{0x10000, 0xABCD}},
                    "Programando el sector:  2 direccion: BFC20002 \r"
                    "Programando el sector:  2 direccion: BFC20001 ok\n",
                    3},
        ProgramCase{"lone_byte", 15, {0x7E}, {}, "Programando el sector: 15 direccion: BFCEFFFF ok\n", 1},
        ProgramCase{"high_byte_first",
                    9,
                    {0x00, 0x80},
                    {{0x48000, 0x0080}},
                    "Programando el sector:  9 direccion: BFC90002 \r"
                    "Programando el sector:  9 direccion: BFC90001 ok\n",
                    2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CommandFixture, ProgramWaitsOneMsAfterEntryAndBeforeReset) {
    open_image({0x00, 0x01});
    flash_program_sector(4, next_image_word);
    // Entry, A0, word, 0x90, 0x00: find the gaps in the access times.
    std::vector<uint32_t> gaps;
    for (size_t i = 1; i < rec.accesses.size(); ++i)
        if (rec.accesses[i].at != rec.accesses[i - 1].at) gaps.push_back(rec.accesses[i].at - rec.accesses[i - 1].at);
    ASSERT_EQ(gaps.size(), 2u);
    for (uint32_t g : gaps) {
        EXPECT_GE(g, 1u);
        EXPECT_LE(g, 3u);
    }
    EXPECT_EQ(trace_of(rec).writes, concat({BYPASS_ENTRY, {{0x555, 0xA0}, {0x20000, 0x0001}}, BYPASS_RESET}));
}

} // namespace
