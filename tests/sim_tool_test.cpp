// The tool's own bus cycles and flash commands against the simulated
// receiver: what they leave in the flash, and that a real receiver would
// have suffered nothing on the way.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <string>

#include "bscan/boundary_scan.h"
#include "bscan/flash_commands.h"
#include "jtag/line_test.h"
#include "cable/tck.h"
#include "console/direct_flash_commands.h"
#include "console/menu.h"
#include "imagefile/image_format.h"
#include "tests/sim_fixture.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

uint16_t pattern(uint32_t i) { return static_cast<uint16_t>(0x8421 ^ (i * 0x0101)); }

// An image file of `words` words for CPU address cpu; the tool reads it through image_file.
std::string write_image(const std::string &path, uint32_t cpu, uint32_t words) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    const unsigned char header[12] = {'Q', 'U', 'E', 'N',
                                      uint8_t(cpu >> 24), uint8_t(cpu >> 16), uint8_t(cpu >> 8), uint8_t(cpu),
                                      uint8_t((2 * words) >> 24), uint8_t((2 * words) >> 16),
                                      uint8_t((2 * words) >> 8), uint8_t(2 * words)};
    std::fwrite(header, 1, sizeof header, f);
    for (uint32_t i = 0; i < words; ++i) {
        std::fputc(pattern(i) >> 8, f);
        std::fputc(pattern(i) & 0xFF, f);
    }
    std::fclose(f);
    return path;
}

TEST_F(SimFixture, QueryTestPassesOnTheSimulatedFlash) {
    flash_dialog_test();
    EXPECT_THAT(con.output, EndsWith("Lectura QRY: OK\n"));
    EXPECT_THAT(faults(), ::testing::IsEmpty());
}

TEST_F(SimFixture, QueryTestSeesAReplacedCfiWord) {
    set_cfi_word(0x10, 0x0151);
    con.input = "x";
    EXPECT_EQ(status_of(flash_dialog_test), 1);
    EXPECT_THAT(con.output, HasSubstr("Error de lectura de flash Q: 0151\n"));
    EXPECT_THAT(con.output, ::testing::Not(HasSubstr("flash R")));
}

TEST_F(SimFixture, EraseSectorErasesThatSectorOnly) {
    for (uint32_t w : {0x27FFFu, 0x28000u, 0x2FFFFu, 0x30000u}) set_flash_word(w, 0x0000);
    prepare_target();
    flash_erase_sector(5);
    EXPECT_EQ(flash_word(0x28000), 0xFFFF);
    EXPECT_EQ(flash_word(0x2FFFF), 0xFFFF);
    EXPECT_EQ(flash_word(0x27FFF), 0x0000);
    EXPECT_EQ(flash_word(0x30000), 0x0000);
    EXPECT_THAT(faults(), ::testing::IsEmpty());
    // The command's last cycle went to the sector's first word.
    ASSERT_FALSE(bus_writes().empty());
    EXPECT_EQ(bus_writes().back().word_address, 0x28000u);
    EXPECT_EQ(bus_writes().back().data, 0x30);
}

TEST_F(SimFixture, ProgramSectorWritesTheImageWordsWithoutAFault) {
    std::string image = write_image(flash_path + ".img", 0xBFC20000, 64);
    prepare_target();
    flash_erase_sector(2);
    image_file = std::fopen(image.c_str(), "rb");
    std::fseek(image_file, IMAGE_HEADER_SIZE, SEEK_SET);
    flash_program_sector(2);
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(flash_word(0x10000 + i), pattern(i)) << "word " << i;
    EXPECT_EQ(flash_word(0x10000 + 64), 0xFFFF);
    EXPECT_THAT(faults(), ::testing::IsEmpty());
    std::remove(image.c_str());
}

class SlowEraseFixture : public SimFixture {
  protected:
    std::string sim_options() const override { return "erase-ms=2000"; }
};

TEST_F(SlowEraseFixture, AnEraseLongerThanTheToolWaitsShowsAsWritesWhileBusy) {
    prepare_target();
    flash_erase_sector(0);
    prepare_target(); // its reset command comes 1.5 s after the erase command
    ASSERT_FALSE(faults().empty());
    EXPECT_THAT(faults()[0], HasSubstr("escritura con la flash ocupada"));
}

class WeakWordFixture : public SimFixture {
  protected:
    std::string sim_options() const override { return "weak=10003"; }
};

TEST_F(WeakWordFixture, AWeakWordStaysErased) {
    std::string image = write_image(flash_path + ".img", 0xBFC20000, 8);
    prepare_target();
    flash_erase_sector(2);
    image_file = std::fopen(image.c_str(), "rb");
    std::fseek(image_file, IMAGE_HEADER_SIZE, SEEK_SET);
    flash_program_sector(2);
    EXPECT_EQ(flash_word(0x10002), pattern(2));
    EXPECT_EQ(flash_word(0x10003), 0xFFFF);
    std::remove(image.c_str());
}

// With one cable line wired to TDO, the line test passes that line.
struct LoopCase {
    const char *options;
    const char *success;
};

class LoopFixture : public SimFixture, public ::testing::WithParamInterface<LoopCase> {
  protected:
    std::string sim_options() const override { return GetParam().options; }
};

TEST_P(LoopFixture, LineTestPassesTheLoopedLine) {
    init_line_test_levels();
    con.input = "abcd";
    cable_line_test();
    EXPECT_THAT(con.output, HasSubstr(GetParam().success));
}

INSTANTIATE_TEST_SUITE_P(Lines, LoopFixture,
                         ::testing::Values(LoopCase{"loop=TMS", "TMS : ok\n"}, LoopCase{"loop=TCK", "TCK : ok\n"},
                                           LoopCase{"loop=TDI", "TDI : ok\n"}, LoopCase{"loop=TRST", "TRST: ok\n"}),
                         [](const auto &info) { return std::string(info.param.options + 5); });

// A whole session: start-up, key "3" with a small image for sector 15, key "0".
TEST_F(SimFixture, ProgrammingSessionLeavesTheImageInTheFlash) {
    std::string image = write_image(flash_path + ".img", 0xBFCF0000, 32);
    set_flash_word(0x78000 + 40, 0x1234); // erased by the session
    con.input = "3" + image + "\ns" + "0" + "x";
    run_menu_session();
    EXPECT_THAT(con.output, HasSubstr("\nTerminado\n"));
    for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(flash_word(0x78000 + i), pattern(i)) << "word " << i;
    EXPECT_EQ(flash_word(0x78000 + 40), 0xFFFF);
    EXPECT_THAT(faults(), ::testing::IsEmpty());
    std::remove(image.c_str());
}

} // namespace
