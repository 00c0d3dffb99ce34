// What a read costs on the flash bus, counted from the hardware's side: the
// trace's lines walked through the L64108's TAP give every boundary scan and
// what it put on the flash's pins. A pipelined read addresses each word in
// one scan, in order, and a run of up to 1024 words ends with one more scan
// that only captures the last word: N words cost N + runs scans, whatever
// the tool does before (identification, CFI query, the reset to read mode).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/temp_dir.h"
#include "tests/vcd_bus.h"

namespace {

constexpr uint32_t RUN_WORDS = 1024;

bool read_cycle(const ScanSeen &s) { return s.instruction == 0 && !s.ce_n && !s.oe_n && s.we_n; }

struct ReadCost {
    const char *name;
    uint32_t words;
};

void PrintTo(const ReadCost &c, std::ostream *os) { *os << c.name; }

class ReadTraffic : public ::testing::TestWithParam<ReadCost> {};

TEST_P(ReadTraffic, OneScanPerWordAndOneMorePerRun) {
    TempDir dir;
    const uint32_t words = GetParam().words;
    char length[16];
    std::snprintf(length, sizeof length, "0x%X", 2 * words);
    RunResult r = run_flashbox({"--cable", "sim:" + dir.file("flash.bin"), "--quiet", "--trace", dir.file("t.vcd"),
                                "read", dir.file("r.bin"), "--address", "BFC30000", "--length", length});
    ASSERT_EQ(r.status, 0) << r.err;
    const BusTrace bus = bus_of_vcd(dir.file("t.vcd"));
    // The read starts after the last write cycle (the reset to read mode).
    size_t start = bus.scans.size();
    while (start > 0 && bus.scans[start - 1].we_n) --start;
    ASSERT_GT(start, 0u) << "a write before the read";
    ++start; // the scan that ends the write's strobe
    while (start < bus.scans.size() && !read_cycle(bus.scans[start])) ++start;
    // Each word's address, once for the scan that addresses it (a run's
    // closing scan may hold the last address).
    std::vector<uint32_t> addressed;
    for (size_t i = start; i < bus.scans.size(); ++i)
        if (read_cycle(bus.scans[i]) && (addressed.empty() || addressed.back() != bus.scans[i].address))
            addressed.push_back(bus.scans[i].address);
    const uint32_t runs = (words + RUN_WORDS - 1) / RUN_WORDS;
    EXPECT_EQ(bus.scans.size() - start, words + runs) << "scans of the read";
    ASSERT_EQ(addressed.size(), words);
    for (uint32_t i = 0; i < words; ++i) ASSERT_EQ(addressed[i], 0x30000 + 2 * i) << "word " << i;
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReadTraffic,
                         ::testing::Values(ReadCost{"EightWords", 8}, ReadCost{"OneWholeRun", RUN_WORDS},
                                           ReadCost{"ARunAndOneWord", RUN_WORDS + 1},
                                           ReadCost{"ThreeRunsAndAHalf", 3 * RUN_WORDS + RUN_WORDS / 2}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
