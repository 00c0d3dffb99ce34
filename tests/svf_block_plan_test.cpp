// svf program plans the blocks an image touches and no other: an image that
// fills its blocks exactly ends where a block ends, and the block after it
// keeps its words when the job is played into the simulated receiver.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/sim_options.h"
#include "tests/pty_support.h"
#include "tests/svf_player.h"
#include "tests/temp_dir.h"
#include "tests/terminal_session.h"
#include "tests/test_images.h"

namespace {

using terminal_session::flash_bytes;
using test_words::former_word;

constexpr uint32_t CPU_BASE = 0xBFC00000;

struct ExactImage {
    const char *name;
    const char *part;        // "" for the menu's part (no cable); else the part the cable reaches
    uint32_t first_word;     // where the image begins: the first word of a block
    uint32_t words;          // exactly the words of its blocks
    const char *planned;     // the summary's line
    std::vector<std::string> erased; // the erase comments, in order
};

void PrintTo(const ExactImage &c, std::ostream *os) { *os << c.name; }

std::vector<std::string> erase_comments(const std::string &svf) {
    std::vector<std::string> found;
    std::istringstream in(svf);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 9 && line.compare(line.size() - 9, 9, ": borrado") == 0) found.push_back(line);
    return found;
}

class SvfExactImage : public ::testing::TestWithParam<ExactImage> {};

TEST_P(SvfExactImage, ErasesItsBlocksAloneAndTheNextKeepsItsWords) {
    const ExactImage &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<uint16_t> words = test_images::image_words(c.words);
    write_bytes(dir.file("img.bin"), test_images::image_bytes(CPU_BASE + 2 * c.first_word, 2 * c.words, words));
    std::vector<std::string> args;
    if (*c.part) {
        write_bytes(dir.file("asked.bin"), flash_bytes(former_word));
        args = {"--cable", "sim:" + dir.file("asked.bin") + ",part=" + c.part};
    }
    for (const std::string &a : {std::string("svf"), std::string("program"), dir.file("img.bin"), dir.file("job.svf")})
        args.push_back(a);
    RunResult r = run_flashbox(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("\n") + c.planned + "\n"), std::string::npos) << r.out;
    const std::vector<uint8_t> bytes = file_bytes(dir.file("job.svf"));
    const std::string job(bytes.begin(), bytes.end());
    EXPECT_EQ(erase_comments(job), c.erased);

    // Played into a receiver whose flash held other words: the image's
    // blocks hold it, every other word is as it was.
    SimOptions o;
    std::string error;
    ASSERT_TRUE(parse_sim_options(*c.part ? std::string("part=") + c.part : "", &o, &error)) << error;
    Receiver receiver;
    receiver.configure(o);
    receiver.set_fault_summary(false);
    for (uint32_t w = 0; w < receiver.flash().words(); ++w) receiver.flash().array()[w] = former_word(w);
    SvfPlayed p = play_svf(job, receiver);
    receiver.flash().settle(receiver.now_us());
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.failed, std::vector<long>{});
    EXPECT_EQ(p.checks, 1 + long(c.words)) << "the identification and each word of the image";
    int wrong = 0;
    for (uint32_t w = 0; w < receiver.flash().words(); ++w) {
        const bool inside = w >= c.first_word && w - c.first_word < c.words;
        const uint16_t expected = inside ? words[w - c.first_word] : former_word(w);
        if (receiver.flash().array()[w] != expected && ++wrong <= 3)
            ADD_FAILURE() << std::hex << "word " << w << " holds " << receiver.flash().array()[w] << ", not "
                          << expected;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(receiver.faults().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Images, SvfExactImage,
    ::testing::Values(
        ExactImage{"OneSectorOfTheMenuPart", "", 0x8000, 0x8000, "sectores: 1 a 1",
                   {"! sector 1 (BFC10000): borrado"}},
        ExactImage{"TwoSectorsOfTheMenuPart", "", 0x10000, 0x10000, "sectores: 2 a 3",
                   {"! sector 2 (BFC20000): borrado", "! sector 3 (BFC30000): borrado"}},
        ExactImage{"TheLastSectorOfTheMenuPart", "", 0x78000, 0x8000, "sectores: 15 a 15",
                   {"! sector 15 (BFCF0000): borrado"}},
        // Top boot: blocks 16 and 17 are 8 KiB, block 18 16 KiB.
        ExactImage{"AnEightKilobyteBootBlock", "am29lv800bt", 0x7C000, 0x1000, "bloques: 16 a 16",
                   {"! bloque 16 (BFCF8000): borrado"}},
        ExactImage{"TheThirtyTwoKilobyteBlockBeforeTheBootBlocks", "am29lv800bt", 0x78000, 0x4000,
                   "bloques: 15 a 15", {"! bloque 15 (BFCF0000): borrado"}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
