// The ftdi cable within the FT2232H's 4 KiB of buffer towards the host: the
// emulated adapter stalls its MPSSE engine once that much waits unread (as
// the chip does), so a cable that queues more answers than it collects
// before reading times out. Every job, and a long run of captured scans with
// no flush between them, keeps what waits within 4 KiB (the emulator's
// host_bound_peak), never makes the adapter stall (host_bound_stalls) and
// gets every answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ft2232h_sim.h"
#include "tests/pty_support.h"
#include "tests/scan_probe.h"
#include "tests/terminal_session.h"

namespace {

using namespace terminal_session;

constexpr double BUFFER_BYTES = 4096;
// A sector and a little more, erased in 20 ms.
constexpr uint32_t IMAGE_WORDS = 0x8000 + 300;
const std::string FAST_ERASE = ",erase-ms=20";

struct BufferJob {
    const char *name;
    std::vector<std::string> args; // after --cable ftdi...; IMAGE and OUT stand for the files
    const char *tck;
    int status;
};
void PrintTo(const BufferJob &j, std::ostream *os) { *os << j.name; }

class FtdiAnswerBuffer : public ::testing::TestWithParam<BufferJob> {
  protected:
    void SetUp() override {
        if (!have_ft2232h_sim()) GTEST_SKIP() << "the emulated FT2232H was not built";
        if (!have_ftdi_cable()) GTEST_SKIP() << "flashbox was built without the ftdi cable";
        ASSERT_TRUE(dir.ok());
        write_bytes(dir.file("usb.bin"), flash_bytes(former_word));
        write_bytes(dir.file("image.bin"), image_bytes(0xBFC10000, 2 * IMAGE_WORDS, image_words(IMAGE_WORDS)));
    }
    TempDir dir;
};

TEST_P(FtdiAnswerBuffer, JobNeverLeavesMoreThanTheBufferUnread) {
    std::vector<std::string> args{"--quiet", "--cable", std::string("ftdi,tck=") + GetParam().tck};
    for (const std::string &a : GetParam().args)
        args.push_back(a == "IMAGE" ? dir.file("image.bin") : a == "OUT" ? dir.file("out.raw") : a);
    EmulatedFt2232h adapter(dir.file("usb.bin") + FAST_ERASE);
    RunResult r = run_flashbox(args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_EQ(r.err.find("se ha perdido el adaptador"), std::string::npos) << r.err;
    std::map<std::string, double> stats = adapter.stats();
    EXPECT_GT(stats["host_bound_peak"], 0) << "the counter is written";
    EXPECT_LE(stats["host_bound_peak"], BUFFER_BYTES);
    EXPECT_EQ(stats["host_bound_stalls"], 0) << "the adapter never waited for the host to read";
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, FtdiAnswerBuffer,
    ::testing::Values(BufferJob{"Info", {"info"}, "30000000", 0},
                      BufferJob{"ReadWholeFlash", {"read", "--raw", "OUT"}, "30000000", 0},
                      BufferJob{"ProgramAndVerify", {"program", "IMAGE"}, "30000000", 0},
                      // The flash does not hold the image: status 3, every word read.
                      BufferJob{"VerifyAtOneMegahertz", {"verify", "IMAGE"}, "1000000", 3},
                      BufferJob{"EraseAndBlankCheck", {"erase", "1"}, "30000000", 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Captured scans one after the other with no flush between them: three times
// the buffer's worth of answers. The cable reads them back before they fill
// the adapter's buffer; one that waited would see its write time out, and
// the adapter reported lost.
TEST(FtdiAnswerBufferScans, ManyCapturesWithoutAFlushAllArriveWithinTheBuffer) {
    if (!have_ft2232h_sim()) GTEST_SKIP() << "the emulated FT2232H was not built";
    TempDir dir;
    write_bytes(dir.file("usb.bin"), flash_bytes(former_word));
    constexpr int SCANS = 3 * 4096 / 4;
    EmulatedFt2232h adapter(dir.file("usb.bin"));
    int status = -1;
    std::string err;
    const std::string result = run_probe_in_child("ftdi", "identification-reads:" + std::to_string(SCANS), &status, &err);
    if (result.find("sin el cable ftdi") != std::string::npos) GTEST_SKIP() << "built without the ftdi cable";
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err.find("se ha perdido el adaptador"), std::string::npos) << err;
    EXPECT_EQ(result, "bad 0\n") << "every scan read the identification";
    std::map<std::string, double> stats = adapter.stats();
    EXPECT_GT(stats["host_bound_peak"], 0) << "the counter is written";
    EXPECT_LE(stats["host_bound_peak"], BUFFER_BYTES);
    EXPECT_EQ(stats["host_bound_stalls"], 0) << "the adapter never waited for the host to read";
}

} // namespace
