// The SVF text as players read it, and the file that appears only whole.
#include <sys/stat.h>

#include "recorders/svf_writer.h"
#include "host/program_end.h"
#include "tests/support/scan_bits.h"
#include "tests/temp_dir.h"
#include "tests/support/file_text.h"
#include <gtest/gtest.h>

namespace {

TEST(SvfHex, PutsTheFirstBitShiftedInTheLeastSignificantPlace) {
    EXPECT_EQ(svf_hex(bits_of(0x6139D06D, 32).data(), 32), "6139D06D");
    EXPECT_EQ(svf_hex(bits_of(0x5, 3).data(), 3), "5");
    std::vector<uint8_t> cells(372, 0);
    // Cell 371 is the top bit of the first of the 93 digits, hence '8'; cell 0 is the lowest bit
    // of the last, hence '1'.
    cells[0] = 1;
    cells[371] = 1;
    std::string hex = svf_hex(cells.data(), 372);
    ASSERT_EQ(hex.size(), 93u) << "372 bits are 93 digits exactly";
    EXPECT_EQ(hex.front(), '8');
    EXPECT_EQ(hex.back(), '1');
}

TEST(SvfWriter, WritesStatementsUnderATemporaryNameAndRenamesWhenDone) {
    TempDir dir;
    std::string path = dir.file("job.svf");
    std::string error;
    ASSERT_TRUE(svf_begin(path, &error)) << error;
    // The newline must start another "!" line, or a player would read "line two" as a statement.
    svf_comment("line one\nline two");
    svf_statement("STATE RESET;", 5);
    svf_sir(0x5, 3);
    std::vector<uint8_t> zero(32, 0), id = bits_of(0x6139D06D, 32), all = bits_of(0xFFFFFFFF, 32);
    svf_sdr(zero.data(), 32, id.data(), all.data());
    // Null expected and mask arrays leave out TDO and MASK, and the scan does not count as a
    // checked one.
    svf_sdr(id.data(), 32, nullptr, nullptr);
    svf_runtest(512, 0.000512);
    // Zero seconds leaves out the SEC part, so the wait is a cycle count alone and adds nothing to
    // wait_seconds.
    svf_runtest(50, 0);
    EXPECT_FALSE(file_exists(path)) << "nothing under the final name before the end";
    ASSERT_TRUE(svf_finish(&error)) << error;
    std::string text = read_file(path);
    EXPECT_EQ(text, "! line one\n! line two\nSTATE RESET;\nSIR 3 TDI (5);\n"
                    "SDR 32 TDI (00000000) TDO (6139D06D) MASK (FFFFFFFF);\n"
                    "SDR 32 TDI (6139D06D);\n"
                    "RUNTEST IDLE 512 TCK 0.000512 SEC;\n"
                    "RUNTEST IDLE 50 TCK;\n");
    const SvfTotals &t = svf_totals();
    // The reset's 5 as passed in, 3 bits and 6 TAP steps for the SIR, 32 bits and 5 steps for each
    // SDR, then the two waits: 5 + 9 + 74 + 562 = 650.
    EXPECT_EQ(t.tck, 5u + (3 + 6) + 2 * (32 + 5) + 512 + 50);
    EXPECT_DOUBLE_EQ(t.wait_seconds, 0.000512);
    EXPECT_EQ(t.scans, 3u);
    EXPECT_EQ(t.checked_scans, 1u);
    EXPECT_EQ(t.bytes, text.size());
    int entries = 0;
    for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file left";
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // umask() tells the old mask only by setting a new one, so it is put back at once. With a mask
    // of 022 the file must have mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "an ordinary file of the user, not mkstemp's private one";
}

TEST(SvfWriter, AJobAbandonedOrEndedBySignalLeavesNoFile) {
    TempDir dir;
    std::string path = dir.file("job.svf");
    std::string error;
    // With an old file under the final name, the one entry counted at the end is that file, and a
    // leftover temporary one would make two.
    write_bytes(path, {'o', 'l', 'd'});
    ASSERT_TRUE(svf_begin(path, &error)) << error;
    svf_statement("STATE RESET;", 5);
    svf_abandon();
    EXPECT_EQ(read_file(path), "old") << "an existing file stays as it was";
    ASSERT_TRUE(svf_begin(path, &error)) << error;
    svf_statement("STATE RESET;", 5);
    run_program_end_hooks(); // what an ending signal runs
    int entries = 0;
    for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1) << "the temporary file is gone";
    svf_abandon();
}

// The failure shows at svf_begin, before any statement is written, and the message carries the
// path and the reason with no newline at its end.
TEST(SvfWriter, AFolderThatCannotTakeTheFileIsOneLine) {
    std::string error;
    EXPECT_FALSE(svf_begin("/nonexistent-dir/job.svf", &error));
    EXPECT_EQ(error, "flashbox: no se puede escribir el fichero /nonexistent-dir/job.svf: no existe");
}

} // namespace
