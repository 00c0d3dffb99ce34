// The input ends at each prompt of a session in turn (a script that stops
// short, a closed pipe): the program says that the console cannot be read
// and ends with status 1, with nothing erased, programmed or created.
#include <gtest/gtest.h>

#include <string>

#include "console/menu.h"
#include "tests/console_texts.h"
#include "tests/sim_fixture.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"

namespace {

using console_texts::CONSOLE_LOST;

struct CutShort {
    const char *prompt; // where the input ends
    std::string input;  // keys and lines up to there; "@" is the test's folder
};

void PrintTo(const CutShort &c, std::ostream *os) { *os << c.prompt; }

class EndOfInput : public SimFixture, public ::testing::WithParamInterface<CutShort> {};

uint16_t pattern(uint32_t w) { return uint16_t(w * 0x2F1Bu + 0x4D); }

TEST_P(EndOfInput, EndsWithStatusOneAndTouchesNothing) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // A 16-word image at sector 3 for the programming prompts.
    write_bytes(dir.file("img.bin"), test_images::image_bytes(0xBFC30000, 0x20, std::vector<uint16_t>(16, 0x1212)));
    for (uint32_t w = 0; w < 0x80000; ++w) set_flash_word(w, pattern(w));
    std::string input = GetParam().input;
    for (size_t at = input.find('@'); at != std::string::npos; at = input.find('@', at)) input.replace(at, 1, dir.path());
    con.input = input;

    EXPECT_EQ(status_of([] { run_menu_session(); }), 1);
    ASSERT_GE(con.output.size(), CONSOLE_LOST.size());
    EXPECT_EQ(con.output.substr(con.output.size() - CONSOLE_LOST.size()), CONSOLE_LOST);
    EXPECT_EQ(con.position, con.input.size());
    EXPECT_EQ(con.output.find("Borrando"), std::string::npos);
    for (uint32_t w = 0; w < 0x80000; ++w) ASSERT_EQ(flash_word(w), pattern(w)) << w;
    EXPECT_FALSE(file_exists(dir.file("out.bin"))) << "no image was created";
    EXPECT_TRUE(faults().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, EndOfInput,
    ::testing::Values(CutShort{"Menu", ""}, CutShort{"MenuAfterAnUnknownKey", "9"},
                      CutShort{"LineTestTms", "1"}, CutShort{"LineTestTck", "1x"}, CutShort{"LineTestTdi", "1xx"},
                      CutShort{"LineTestTrst", "1xxx"}, CutShort{"ProgramName", "3"},
                      CutShort{"ProgramNameHalfTyped", "3@/img"}, CutShort{"ProgramConfirmation", "3@/img.bin\n"},
                      CutShort{"ProgramNameAfterNo", "3@/img.bin\nn"},
                      CutShort{"FatalStopKey", "3@/missing.bin\n"}, CutShort{"ReadAddress", "4"},
                      CutShort{"ReadAddressAfterRefusal", "4bfc30002\n"}, CutShort{"ReadLength", "4bfc30000\n"},
                      CutShort{"ReadName", "4bfc30000\n20\n"}, CutShort{"ReadConfirmation", "4bfc30000\n20\n@/out.bin\n"},
                      CutShort{"ReadAddressAfterNo", "4bfc30000\n20\n@/out.bin\nn"}, CutShort{"SectorNumber", "5"},
                      CutShort{"VerifyName", "7"}, CutShort{"FarewellKey", "0"}),
    [](const auto &info) { return std::string(info.param.prompt); });

} // namespace
