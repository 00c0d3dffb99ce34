// svf program's job played into the simulated receiver by a player of our
// own: the job's TDO and MASK digits are tried against the receiver itself,
// so a machine without OpenOCD still finds a check that fails on good
// flash or passes on bad.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/l64108_pins.h"
#include "sim/sim_options.h"
#include "tests/pty_support.h"
#include "tests/svf_player.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"

namespace {

using test_words::former_word;

constexpr uint32_t SECTOR_1 = 0x8000;
constexpr uint32_t SECTOR_WORDS = 0x8000;
constexpr uint32_t IMAGE_WORDS = 300;

std::vector<uint16_t> job_words() {
    std::vector<uint16_t> w = test_images::image_words(IMAGE_WORDS);
    w[100] = 0xFFFF;
    return w;
}

std::string read_text(const std::string &path) {
    std::vector<uint8_t> b = file_bytes(path);
    return std::string(b.begin(), b.end());
}

// The line'th line of text (1 = the first).
std::string line_of(const std::string &text, long line) {
    std::istringstream in(text);
    std::string l;
    for (long n = 0; n < line && std::getline(in, l); ++n) {}
    return l;
}

// The bits of a field of an SDR statement, least significant first.
std::vector<int> field_bits(const std::string &statement, const char *keyword) {
    size_t open = statement.find(std::string(" ") + keyword + " (");
    std::vector<int> bits;
    if (open == std::string::npos) return bits;
    open = statement.find('(', open);
    std::string hex = statement.substr(open + 1, statement.find(')', open) - open - 1);
    for (size_t d = hex.size(); d-- > 0;) {
        int v = std::stoi(hex.substr(d, 1), nullptr, 16);
        for (int b = 0; b < 4; ++b) bits.push_back((v >> b) & 1);
    }
    return bits;
}

class SvfOnSim : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        write_bytes(dir.file("img.bin"), test_images::image_bytes(0xBFC10000, 2 * IMAGE_WORDS, job_words()));
        RunResult r = run_flashbox({"svf", "program", dir.file("img.bin"), dir.file("job.svf")});
        ASSERT_EQ(r.status, 0) << r.err;
        job = read_text(dir.file("job.svf"));
    }
    // The job played into a receiver whose flash holds former words.
    SvfPlayed play(const std::string &options) {
        SimOptions o;
        std::string error;
        EXPECT_TRUE(parse_sim_options(options, &o, &error)) << error;
        receiver.configure(o);
        receiver.set_fault_summary(false);
        for (uint32_t w = 0; w < receiver.flash().words(); ++w) receiver.flash().array()[w] = former_word(w);
        SvfPlayed p = play_svf(job, receiver);
        receiver.flash().settle(receiver.now_us());
        return p;
    }
    TempDir dir;
    std::string job;
    Receiver receiver;
};

TEST_F(SvfOnSim, EveryCheckPassesAndTheFlashHoldsTheImage) {
    SvfPlayed p = play("");
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.checks, 1 + long(SECTOR_WORDS)) << "the identification and every word of the sector";
    EXPECT_EQ(p.failed, std::vector<long>{}) << line_of(job, p.failed.empty() ? 0 : p.failed[0]);
    const std::vector<uint16_t> words = job_words();
    for (uint32_t w = 0; w < receiver.flash().words(); ++w) {
        uint16_t expected = former_word(w);
        if (w >= SECTOR_1 && w < SECTOR_1 + SECTOR_WORDS) expected = w - SECTOR_1 < IMAGE_WORDS ? words[w - SECTOR_1] : 0xFFFF;
        ASSERT_EQ(receiver.flash().array()[w], expected) << std::hex << w;
    }
}

// A word that does not program fails exactly the check of that word: its
// scan's MASK covers the 16 data-in cells and nothing else, and its TDO
// holds the image's word there.
TEST_F(SvfOnSim, AWeakWordFailsTheCheckOfItsWordAlone) {
    SvfPlayed p = play("weak=8005");
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.failed.size(), 1u);
    const std::string statement = line_of(job, p.failed[0]);
    ASSERT_EQ(statement.rfind("SDR 372 ", 0), 0u) << statement;
    std::vector<int> tdo = field_bits(statement, "TDO"), mask = field_bits(statement, "MASK");
    ASSERT_GE(mask.size(), size_t(l64108::CELL_COUNT));
    std::vector<int> data_in(l64108::CELL_COUNT, 0);
    uint16_t word = 0;
    for (int i = 0; i < l64108::DATA_PINS; ++i) {
        data_in[l64108::DATA_IN_CELL[i]] = 1;
        word = uint16_t(word | tdo[l64108::DATA_IN_CELL[i]] << i);
    }
    EXPECT_EQ(std::vector<int>(mask.begin(), mask.begin() + l64108::CELL_COUNT), data_in);
    EXPECT_EQ(word, job_words()[5]);
    EXPECT_EQ(receiver.flash().array()[SECTOR_1 + 5], 0xFFFF);
}

} // namespace
