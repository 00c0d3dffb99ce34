// The openocd: cable against a stand-in for OpenOCD's Tcl server that plays
// every scan on the simulated receiver, so that a machine without OpenOCD
// still checks what the cable sends and what it makes of the captured
// fields: whole jobs end with the flash holding the image and reading it
// back bit for bit (the 16 data-in cells taken from their positions), a
// mismatch is status 3, and no request holds more operations than its limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fake_openocd.h"
#include "tests/pty_support.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"

namespace {

using test_images::image_words;
using test_words::former_word;

constexpr uint32_t SECTOR_WORDS = 0x8000;
constexpr uint32_t FIRST = 2 * SECTOR_WORDS; // sector 2
constexpr uint32_t WORDS = 0x300;
constexpr int MAX_OPERATIONS = 512;

class OpenOcdOnSim : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ASSERT_NE(server.port(), 0u);
        server.with_receiver([](Receiver &r) {
            for (uint32_t w = 0; w < r.flash().words(); ++w) r.flash().array()[w] = former_word(w);
        });
        write_bytes(image, test_images::image_bytes(0xBFC20000, 2 * WORDS, image_words(WORDS)));
    }
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--cable", server.cable(), "--quiet"});
        return run_flashbox(args);
    }
    uint16_t flash_word(uint32_t w) {
        uint16_t v = 0;
        server.with_receiver([&](Receiver &r) {
            r.flash().settle(r.now_us());
            v = r.flash().array()[w];
        });
        return v;
    }

    TempDir dir;
    FakeOpenOcd server;
    std::string image = dir.file("img.bin");
};

TEST_F(OpenOcdOnSim, ProgramsVerifiesAndReadsBackBitForBit) {
    RunResult p = run({"program", image});
    ASSERT_EQ(p.status, 0) << p.err;
    for (uint32_t i = 0; i < WORDS; ++i) ASSERT_EQ(flash_word(FIRST + i), image_words(WORDS)[i]) << i;
    // The rest of the block keeps what it held: read first, programmed back.
    EXPECT_EQ(flash_word(FIRST + WORDS), former_word(FIRST + WORDS));
    EXPECT_EQ(flash_word(FIRST - 1), former_word(FIRST - 1));

    RunResult v = run({"verify", image});
    EXPECT_EQ(v.status, 0) << v.err;
    // The former words around the image read back as they are: every bit
    // of every word from its own data-in cell.
    RunResult r = run({"read", dir.file("back.bin"), "--address", "BFC10000", "--length", "0x20800"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint16_t> expected;
    for (uint32_t w = SECTOR_WORDS; w < SECTOR_WORDS + 0x10400; ++w) {
        uint16_t v = former_word(w);
        if (w >= FIRST && w < FIRST + WORDS) v = image_words(WORDS)[w - FIRST];
        expected.push_back(v);
    }
    EXPECT_EQ(file_bytes(dir.file("back.bin")), test_images::image_bytes(0xBFC10000, 0x20800, expected));
}

TEST_F(OpenOcdOnSim, AMismatchIsStatusThreeNamingTheWord) {
    ASSERT_EQ(run({"program", image}).status, 0);
    server.with_receiver([](Receiver &r) { r.flash().array()[FIRST + 0x123] ^= 0x8001; });
    RunResult v = run({"verify", image});
    EXPECT_EQ(v.status, 3) << v.err;
    char line[64];
    const uint16_t word = image_words(WORDS)[0x123];
    std::snprintf(line, sizeof line, "direccion %08X: imagen %04X, flash %04X", 0xBFC00000 + 2 * (FIRST + 0x123), word,
                  word ^ 0x8001);
    EXPECT_NE((v.out + v.err).find(line), std::string::npos) << v.out << v.err;
    EXPECT_NE((v.out + v.err).find("1 palabras distintas"), std::string::npos) << v.out << v.err;
}

// A request is cut at its operation limit, so that a slow adapter answers it
// well within the reply bound: a long read fills requests to exactly the
// limit and never past it.
TEST_F(OpenOcdOnSim, NoRequestHoldsMoreThanItsOperationLimit) {
    RunResult r = run({"read", dir.file("back.bin"), "--length", "0x4000"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<int> ops = server.operations_per_request();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(*std::max_element(ops.begin(), ops.end()), MAX_OPERATIONS);
    EXPECT_GE(std::count(ops.begin(), ops.end(), MAX_OPERATIONS), 8) << "8192 words: scans enough for many requests";
}

} // namespace
