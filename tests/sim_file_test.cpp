// The flash file of the simulated receiver: size, byte order, persistence,
// atomic write-back, the lock, and the options of the sim: cable.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include "console/menu.h"
#include "prompt/fatal_stop.h"
#include "adapters/cable_table.h"
#include "cable/cable.h"
#include "cable/cable_sim.h"
#include "cable/port.h"
#include "host/program_end.h"
#include "sim/receiver.h"
#include "tests/sim_fixture.h"
#include "tests/sim_jtag.h"
#include "tests/support/file_text.h"

namespace {

using ::testing::HasSubstr;

// Sizes here are in bytes while flash().array() is indexed by 16-bit word, so word w sits at file
// offset 2 * w. A 1 MiB file therefore holds words 0 to 0x7FFFF, and the last word takes bytes
// 0xFFFFE and 0xFFFFF.
constexpr size_t MIB = 0x100000;

// Gives each test a new folder of its own, with path naming a flash.bin that does not exist until
// the test or the receiver creates it. Since nothing else writes there, entries() can be compared
// with an exact list.
class FlashFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string templ = ::testing::TempDir() + "flashbox-file-XXXXXX";
        // mkdtemp writes the final name into the buffer it is given. dir is set only after it
        // succeeded, so TearDown never works on the unexpanded template.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        path = dir + "/flash.bin";
    }
    // Empties the folder before rmdir, which takes only an empty one. It goes one level deep and
    // std::remove fails on a folder that still has contents, so a test that fills a subfolder must
    // clear it itself.
    void TearDown() override {
        DIR *d = opendir(dir.c_str());
        // A folder that could not be opened ends the loop at once. Names with a leading dot are
        // removed too, unlike in entries(), which leaves them out.
        while (dirent *e = d ? readdir(d) : nullptr)
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                std::remove((dir + "/" + e->d_name).c_str());
        if (d) closedir(d);
        rmdir(dir.c_str());
    }
    void write_file(const std::string &p, const std::string &content) const {
        // The stream is a temporary, so it is flushed and closed when the statement ends and a
        // receiver opened next finds the whole content. The string carries its length, so zero
        // bytes are written like any others.
        std::ofstream(p, std::ios::binary) << content;
    }
    // Lists the visible names in readdir's order, which is unspecified: compare the result with a
    // single name, or use its size and loop over it. The write-back's temporary file has no
    // leading dot and so is counted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
        return names;
    }
    std::string dir, path;
};

TEST_F(FlashFileTest, MissingFileStartsErasedAndExistsAtOnce) {
    Receiver r;
    std::string error;
    ASSERT_EQ(r.open(path, "", &error), 0) << error;
    // Read while r is still open and before any finish(), so these bytes come from open() itself
    // and not from the write-back.
    EXPECT_EQ(read_file(path), std::string(MIB, '\xFF')) << "whole even if the program is killed";
    EXPECT_EQ(r.flash().array()[0x7FFFF], 0xFFFF);
}

TEST_F(FlashFileTest, WordsAreBigEndianAndPersistAcrossRuns) {
    std::string content(MIB, '\0');
    // Word 0x12345 starts at byte 0x2468A. The high byte comes first, so 12 34 in the file must
    // read as 0x1234; the other order would give 0x3412.
    content[2 * 0x12345] = '\x12';
    content[2 * 0x12345 + 1] = '\x34';
    write_file(path, content);
    {
        Receiver r;
        std::string error;
        ASSERT_EQ(r.open(path, "", &error), 0) << error;
        EXPECT_EQ(r.flash().array()[0x12345], 0x1234);
        r.flash().array()[0x7FFFF] = 0xABCD;
        // finish() writes the array to the file and gives up the lock; without it the open() of
        // again below would be refused as a second user.
        r.finish();
    }
    std::string after = read_file(path);
    ASSERT_EQ(after.size(), MIB);
    EXPECT_EQ(after.substr(2 * 0x7FFFF), "\xAB\xCD");
    Receiver again;
    std::string error;
    ASSERT_EQ(again.open(path, "", &error), 0) << error;
    EXPECT_EQ(again.flash().array()[0x7FFFF], 0xABCD);
    // This word was only read in the first run, so finding it here shows that the write-back
    // carries the untouched words over along with the changed one.
    EXPECT_EQ(again.flash().array()[0x12345], 0x1234);
    again.finish();
    EXPECT_EQ(entries(), std::vector<std::string>{"flash.bin"}) << "no temporary file left behind";
}

// A file of another size or a folder: SimBinaryRefusal, as the program meets them.

TEST_F(FlashFileTest, AnEmptyFileIsANewErasedFlash) {
    // Zero bytes is the one wrong size that open() accepts: it counts as a flash not yet written,
    // where 1 byte would be refused.
    write_file(path, "");
    Receiver r;
    std::string error;
    ASSERT_EQ(r.open(path, "", &error), 0) << error;
    EXPECT_EQ(r.flash().array()[0], 0xFFFF);
    EXPECT_EQ(r.flash().array()[0x7FFFF], 0xFFFF);
    r.flash().array()[1] = 0x1234;
    EXPECT_TRUE(r.finish());
    EXPECT_EQ(read_file(path).size(), MIB);
    // Word 1 is bytes 2 and 3, high byte first.
    EXPECT_EQ(read_file(path).substr(2, 2), "\x12\x34");
}

// The file holds the part the options name, at that part's size.
struct PartFile {
    // Passed to Receiver::open as it stands, with no leading comma, and also printed by gtest as
    // the parameter's value.
    const char *options;
    // The whole file's size in bytes; the part has half as many words.
    size_t bytes;
    friend void PrintTo(const PartFile &p, std::ostream *os) { *os << p.options; }
};

// Runs each test below once per part, in the fixture's fresh folder, so a file sized for one part
// never meets the options of another.
class PartSizedFile : public FlashFileTest, public ::testing::WithParamInterface<PartFile> {
  protected:
    size_t bytes() const { return GetParam().bytes; }
};

TEST_P(PartSizedFile, ANewFileTakesThePartsSizeAndKeepsItsTopWord) {
    {
        Receiver r;
        std::string error;
        ASSERT_EQ(r.open(path, GetParam().options, &error), 0) << error;
        EXPECT_EQ(read_file(path), std::string(bytes(), '\xFF'));
        // The write-back's temporary file beside it already holds the whole size.
        std::vector<std::string> names = entries();
        // The flash file and the temporary one, in either order; the loop puts the same demand on
        // both.
        ASSERT_EQ(names.size(), 2u);
        for (const std::string &name : names) {
            struct stat st{};
            ASSERT_EQ(stat((dir + "/" + name).c_str(), &st), 0);
            // st_blocks counts the 512-byte units really allocated, while st_size would look right
            // for a sparse file too. A 1 MiB part needs at least 2048 units. With the space taken
            // at open, a disk that fills up during the run cannot leave the write-back short.
            EXPECT_GE(static_cast<size_t>(st.st_blocks) * 512, bytes()) << name;
        }
        // The part's last word: for 8 MiB that is word 0x3FFFFF, at bytes 0x7FFFFE and 0x7FFFFF. A
        // size or address cut down to a smaller part's range would lose it or put it elsewhere.
        r.flash().array()[bytes() / 2 - 1] = 0xBEEF;
        r.flash().array()[0] = 0x0102;
        EXPECT_TRUE(r.finish());
    }
    std::string after = read_file(path);
    ASSERT_EQ(after.size(), bytes());
    EXPECT_EQ(after.substr(bytes() - 2), "\xBE\xEF");
    EXPECT_EQ(after.substr(0, 2), "\x01\x02");
    Receiver again;
    std::string error;
    // The same options are needed again: the size is checked against the part they name, and
    // without them a file larger than 1 MiB would be refused.
    ASSERT_EQ(again.open(path, GetParam().options, &error), 0) << error;
    EXPECT_EQ(again.flash().array()[bytes() / 2 - 1], 0xBEEF);
}

TEST_P(PartSizedFile, AFileOfAnotherSizeIsRefused) {
    // A size that is right for some other part, so the refusal must come from comparing with the
    // part named: the 1 MiB part is given 2 MiB, and every larger part 1 MiB.
    const size_t other = bytes() == MIB ? 2 * MIB : MIB;
    write_file(path, std::string(other, 'x'));
    Receiver r;
    std::string error;
    EXPECT_EQ(r.open(path, GetParam().options, &error), 1);
    EXPECT_EQ(error, "flashbox: el fichero de flash " + path + " tiene " + std::to_string(other) +
                         " bytes, debe tener " + std::to_string(bytes()) + " (" + std::to_string(bytes() / MIB) +
                         " MiB)");
    EXPECT_EQ(read_file(path).size(), other);
}

TEST_P(PartSizedFile, AnEmptyFileIsAnErasedPart) {
    write_file(path, "");
    Receiver r;
    std::string error;
    ASSERT_EQ(r.open(path, GetParam().options, &error), 0) << error;
    EXPECT_EQ(r.flash().array()[bytes() / 2 - 1], 0xFFFF);
    EXPECT_TRUE(r.finish());
    // No word was changed, yet after finish() the file has the part's full size, all erased.
    EXPECT_EQ(read_file(path), std::string(bytes(), '\xFF'));
}

// The sizes run from 1 to 16 MiB. The last row puts another option before part=, so the size must
// not depend on part= coming first.
INSTANTIATE_TEST_SUITE_P(Parts, PartSizedFile,
                         ::testing::Values(PartFile{"part=am29lv800bb", MIB}, PartFile{"part=am29lv160db", 2 * MIB},
                                           PartFile{"part=m29w160et", 2 * MIB}, PartFile{"part=am29lv320dt", 4 * MIB},
                                           PartFile{"part=28f320b3b", 4 * MIB}, PartFile{"part=mx29lv640eb", 8 * MIB},
                                           PartFile{"tdo=low,part=s29gl128p", 16 * MIB}));

// Both receivers live in this one process. That still conflicts because a flock belongs to the
// opened file and not to the process, so a second open of the same file is a rival even here.
TEST_F(FlashFileTest, ASecondUserOfTheFileIsRefused) {
    Receiver first, second;
    std::string error;
    ASSERT_EQ(first.open(path, "", &error), 0) << error;
    EXPECT_EQ(second.open(path, "", &error), 1);
    EXPECT_EQ(error, "flashbox: el fichero de flash " + path + " ya esta en uso por otro flashbox");
    first.finish();
    // The receiver that was refused is used again, so a failed open() must leave it fit for
    // another try.
    EXPECT_EQ(second.open(path, "", &error), 0) << "free again after the first one ended: " << error;
}

TEST_F(FlashFileTest, WriteBackFollowsASymbolicLink) {
    std::string target = dir + "/real.bin";
    write_file(target, std::string(MIB, '\xFF'));
    // A mode that a newly created file would hardly get by itself, so a replacement that does not
    // copy the old permissions shows up below.
    chmod(target.c_str(), 0640);
    // The link's text is relative and counts from the link's own folder, not from the working
    // directory. The write-back has to resolve it to dir/real.bin; a rename onto path itself would
    // replace the link with a plain file.
    ASSERT_EQ(symlink("real.bin", path.c_str()), 0);
    Receiver r;
    std::string error;
    ASSERT_EQ(r.open(path, "", &error), 0) << error;
    r.flash().array()[0] = 0x0102;
    r.finish();
    struct stat st{};
    // lstat looks at the link itself, where stat, used below for the permissions, follows it to
    // the target.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(read_file(target).substr(0, 2), "\x01\x02");
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its permissions";
}

TEST_F(FlashFileTest, AFailedWriteBackSaysWhyAndLeavesNoTemporaryFile) {
    Receiver r;
    std::string error;
    ASSERT_EQ(r.open(path, "", &error), 0) << error;
    // The flash file's name taken by a folder meanwhile: the rename fails.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    // With something inside, the folder cannot be cleared out of the way as an empty one could.
    write_file(path + "/inside", "x");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(r.finish()) << "the program's end learns of it";
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "flashbox: no se pudo guardar la flash simulada en " + path + ": es una carpeta\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"flash.bin"}) << "the temporary file is gone";
    // TearDown does not look inside subfolders, so the folder is emptied and removed here.
    std::remove((path + "/inside").c_str());
    rmdir(path.c_str());
}

TEST_F(FlashFileTest, FaultSummaryOnlyWhenSomethingWasRecorded) {
    // Both passes use the same file: the second opens what the first one's finish() left, which
    // also needs the lock to be free again.
    for (bool fault : {false, true}) {
        Receiver r;
        std::string error;
        ASSERT_EQ(r.open(path, "", &error), 0) << error;
        // The second argument is the time in microseconds, which comes back in the summary as "a
        // los 1234 us".
        if (fault) r.faults().record(FaultKind::contention, 1234);
        ::testing::internal::CaptureStderr();
        r.finish();
        std::string err = ::testing::internal::GetCapturedStderr();
        if (!fault) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err, "flashbox: el receptor simulado registro 1 fallo:\n"
                           "  1 x contencion en el bus de datos (el L64108 y la flash a la vez) a los 1234 us\n");
        }
    }
}

// The cable name's options: each bad one is a usage error that names it.
struct BadOption {
    // Appended to the file name after a comma, so a row may hold several options.
    const char *options;
    // Text the error must contain: often the option itself, but for some rows the valid range, the
    // part that would accept the option, or the word for an empty one.
    const char *named;
};

class SimCableOption : public FlashFileTest, public ::testing::WithParamInterface<BadOption> {};

TEST_P(SimCableOption, IsAUsageErrorNamingIt) {
    std::string error;
    // The options have to be checked before the file is touched; otherwise a mistyped command line
    // would leave a new flash file behind, which the access() check below would find.
    EXPECT_EQ(open_sim_cable(path + "," + GetParam().options, &error), EXIT_STATUS_USAGE);
    EXPECT_THAT(error, HasSubstr(GetParam().named));
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(sim_receiver(), nullptr);
    EXPECT_EQ(access(path.c_str(), F_OK), -1) << "nothing created for a command line that is refused";
}

// Word addresses are hexadecimal and sector numbers decimal. Limits follow the part: without part=
// the last word is 7FFFF, so weak=80000 is one too far, and a 2 MiB part ends at FFFFF. The
// slow=400000 row names its part afterwards, so ranges can be judged only once all options are
// read. A repeated option is refused even with the same value; stuck=, open= and short= are then
// named together with their value, the others by name alone.
INSTANTIATE_TEST_SUITE_P(
    Options, SimCableOption,
    ::testing::Values(BadOption{"tdo=middle", "tdo=middle"}, BadOption{"tdo", "tdo"},
                      BadOption{"idcode=6139D06G", "idcode=6139D06G"}, BadOption{"idcode=", "idcode="},
                      BadOption{"idcode=123456789", "idcode=123456789"},
                      BadOption{"erase-ms=-1", "erase-ms=-1"}, BadOption{"erase-ms=1.5", "erase-ms=1.5"},
                      BadOption{"weak=80000", "weak=80000"}, BadOption{"weak=xyz", "weak=xyz"},
                      BadOption{"slow=80000", "slow=80000"}, BadOption{"dq5=16", "dq5=16"},
                      BadOption{"dq5=F", "dq5=F"}, BadOption{"zeroed=80000", "zeroed=80000"},
                      BadOption{"noflash=1", "noflash=1"}, BadOption{"loop=TDO", "loop=TDO"},
                      BadOption{"speed=fast", "speed=fast"}, BadOption{"tdo=high,,noflash", "vacia"},
                      BadOption{"noflash,", "vacia"}, BadOption{"part=am29lv800", "am29lv800bt, am29lv800bb"},
                      BadOption{"part=", "part="}, BadOption{"part=am29lv160db,weak=100000", "de 0 a FFFFF"},
                      BadOption{"slow=400000,part=am29lv320dt", "slow=400000"},
                      BadOption{"buffer-abort=100", "part=s29gl128p"},
                      BadOption{"part=s29gl128p,buffer-abort=800000", "de 0 a 7FFFFF"},
                      BadOption{"part=s29gl128p,intel-program-fail=10", "part=28f320b3b"},
                      BadOption{"intel-erase-fail=10", "intel-erase-fail=10"},
                      BadOption{"part=28f320b3b,intel-erase-fail=200000", "intel-erase-fail=200000"},
                      BadOption{"locked-down=10", "part=28f320b3b"},
                      BadOption{"part=28f320c3b,locked-down=200000", "locked-down=200000"},
                      BadOption{"part=28f320b3b,locked-down=10", "no tiene bits de bloqueo; los tiene part=28f320c3b"},
                      BadOption{"dq5=19,part=am29lv800bb", "de 0 a 18"}, BadOption{"part=28f320b3b,dq5=1", "AMD"},
                      BadOption{"part=28f320b3b,no-bypass", "AMD"}, BadOption{"no-bypass=1", "no-bypass=1"},
                      BadOption{"part=s29gl128p,zeroed=800000", "zeroed=800000"},
                      BadOption{"erase-ms=10,erase-ms=2000", "la opcion erase-ms del receptor simulado se ha dado dos veces"},
                      BadOption{"tdo=high,tdo=low", "la opcion tdo del"}, BadOption{"noflash,noflash", "la opcion noflash del"},
                      BadOption{"idcode=1,weak=10,idcode=1", "la opcion idcode del"},
                      BadOption{"weak=10,weak=20", "la opcion weak del"}, BadOption{"slow=1,slow=2", "la opcion slow del"},
                      BadOption{"dq5=1,dq5=2", "la opcion dq5 del"}, BadOption{"zeroed=1,zeroed=2", "la opcion zeroed del"},
                      BadOption{"loop=TMS,loop=TDI", "la opcion loop del"},
                      BadOption{"part=am29lv800bb,part=am29lv800bb", "la opcion part del"},
                      BadOption{"part=s29gl128p,buffer-abort=1,buffer-abort=2", "la opcion buffer-abort del"},
                      BadOption{"part=28f320b3b,intel-program-fail=1,intel-program-fail=2", "la opcion intel-program-fail del"},
                      BadOption{"part=28f320b3b,intel-erase-fail=1,intel-erase-fail=2", "la opcion intel-erase-fail del"},
                      BadOption{"part=28f320b3b,locked-down=1,locked-down=2", "la opcion locked-down del"},
                      BadOption{"stuck=D3:0,stuck=D3:0", "la opcion stuck=D3:0 del"},
                      BadOption{"open=A4,open=A4", "la opcion open=A4 del"},
                      BadOption{"short=D3:D4,short=D3:D4", "la opcion short=D3:D4 del"},
                      BadOption{"idcode=0x", "idcode=0x"}, BadOption{"erase-ms=7k", "erase-ms=7k"}));

// Each good option opens the cable and does to the receiver what it says,
// seen at its pins and on its flash.
namespace effect {

int tdo(Receiver &r) { return (r.read_status() & cable_bits::STATUS_TDO) ? 1 : 0; }

uint32_t idcode(Receiver &r) {
    simjtag::reset_to_idle(r); // IDCODE is the instruction after a reset
    // Shifts in 32 zeros and collects what comes out on TDO. The first bit out is bit 0:
    // 0x6139D06D ends in binary 1101, so the scan starts 1, 0, 1, 1. A TDO stuck low gives 0,
    // stuck high 0xFFFFFFFF.
    std::vector<int> bits = simjtag::scan(r, false, std::vector<int>(32, 0));
    uint32_t v = 0;
    for (int k = 0; k < 32; ++k) v |= uint32_t(bits[size_t(k)]) << k;
    return v;
}

// The flash's command cycles, as the bus would give them, at time t.
void program(FlashChip &f, uint32_t word, uint16_t data, uint64_t t) {
    // Two unlock cycles, the program command, then the word itself. Programming can only clear
    // bits, so the word must be erased beforehand to end up equal to data.
    f.write(0x555, 0xAA, t);
    f.write(0x2AA, 0x55, t);
    f.write(0x555, 0xA0, t);
    f.write(word, data, t);
}
void erase(FlashChip &f, int sector, uint64_t t) {
    for (auto [a, d] : {std::pair<uint32_t, uint16_t>{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x80}, {0x555, 0xAA},
                        {0x2AA, 0x55}})
        f.write(a, d, t);
    // The sixth cycle names the sector by an address in it and starts the erase. Sectors are taken
    // as 0x8000 words each, so sector 3 begins at word 0x18000.
    f.write(uint32_t(sector) * 0x8000, 0x30, t);
}

// A read cycle of flash word 0 through the boundary register: what the data-in cells capture.
uint16_t bus_read(Receiver &r) {
    simjtag::reset_to_idle(r);
    // The reset selected IDCODE again, so EXTEST has to be loaded before the scans reach the
    // boundary register.
    simjtag::load_instruction(r, Receiver::INSTRUCTION_EXTEST);
    std::vector<int> cycle = simjtag::image_of(simjtag::BusLevels{0, 0xFFFF, 0, 1, 0, 1});
    simjtag::scan(r, false, cycle);
    // Two scans of the same image are needed: the first one's update puts the levels on the pins,
    // and the second captures what the flash answers. The data shifted out during the first scan
    // predates the read cycle.
    return simjtag::data_in_of(simjtag::scan(r, false, cycle));
}

} // namespace effect

struct GoodOption {
    // Becomes the end of the test's name, so it must be unique and made of letters and digits.
    const char *name;
    const char *options;
    // A plain function pointer, so a row's lambda cannot capture anything; all it works on comes
    // through r.
    void (*check)(Receiver &r);
};

void PrintTo(const GoodOption &c, std::ostream *os) { *os << c.name; }

class SimCableGoodOption : public FlashFileTest, public ::testing::WithParamInterface<GoodOption> {};

TEST_P(SimCableGoodOption, OpensAndActs) {
    std::string error;
    // The comma is added only when options follow, because a trailing comma would count as an
    // empty option and be refused.
    ASSERT_EQ(open_sim_cable(path + (*GetParam().options ? "," : "") + GetParam().options, &error), 0) << error;
    ASSERT_NE(sim_receiver(), nullptr);
    sim_receiver()->set_fault_summary(false);
    // A value that is neither erased nor zero, so bus_read can tell a flash that answers (0x1234)
    // from a floating bus (0xFFFF).
    sim_receiver()->flash().array()[0] = 0x1234;
    GetParam().check(*sim_receiver());
    // The order matters: the hooks write the flash back to path, so the file is removed after
    // them. If it stayed, the next open would find a 1 MiB file where its part needs 16 or 4 MiB.
    run_program_end_hooks();
    install_null_port();
    std::remove(path.c_str());
    // Options that need other parts, at or near the top of their range: 7FFFFF is the last word of
    // 16 MiB and 1FFFFF of 4 MiB. They are only opened and closed here; their effects are not
    // checked. weak= stands before part= and must still be judged by it.
    for (const char *part : {"weak=7FFFFF,part=s29gl128p,buffer-abort=7FFFE0,slow=0",
                             "part=28f320b3b,intel-program-fail=1FFFFF,intel-erase-fail=0"}) {
        ASSERT_EQ(open_sim_cable(path + "," + part, &error), 0) << error;
        run_program_end_hooks();
        install_null_port();
        std::remove(path.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, SimCableGoodOption,
    ::testing::Values(
        GoodOption{"None", "",
                   [](Receiver &r) {
                       EXPECT_EQ(effect::idcode(r), 0x6139D06Du);
                       EXPECT_EQ(effect::bus_read(r), 0x1234);
                       FlashChip &f = r.flash();
                       // Times are in microseconds. Sector 2 starts at word 0x10000, the word
                       // programmed below once the erase is over.
                       effect::erase(f, 2, 0);
                       EXPECT_TRUE(f.busy(700049));
                       EXPECT_FALSE(f.busy(700051)) << "700 ms after the 50 us window";
                       effect::program(f, 0x10000, 0x0F0F, 800000);
                       EXPECT_FALSE(f.busy(800020));
                       EXPECT_EQ(f.array()[0x10000], 0x0F0F);
                   }},
        GoodOption{"TdoLow", "tdo=low", [](Receiver &r) { EXPECT_EQ(effect::idcode(r), 0u); }},
        GoodOption{"TdoHigh", "tdo=high", [](Receiver &r) { EXPECT_EQ(effect::idcode(r), 0xFFFFFFFFu); }},
        GoodOption{"Idcode", "idcode=0x12345678", [](Receiver &r) { EXPECT_EQ(effect::idcode(r), 0x12345678u); }},
        GoodOption{"EraseTime", "erase-ms=10",
                   [](Receiver &r) {
                       effect::erase(r.flash(), 3, 0);
                       // 50 us of window plus 10 ms is 10050, checked one microsecond to each
                       // side.
                       EXPECT_TRUE(r.flash().busy(10049));
                       EXPECT_FALSE(r.flash().busy(10051));
                   }},
        GoodOption{"Weak", "weak=7FFFF",
                   [](Receiver &r) {
                       effect::program(r.flash(), 0x7FFFF, 0x0000, 0);
                       // The neighbour is programmed in the same way, later so that the first
                       // operation is over, to show that only the named word refuses to take.
                       effect::program(r.flash(), 0x7FFFE, 0x0000, 100);
                       r.flash().settle(200);
                       EXPECT_EQ(r.flash().array()[0x7FFFF], 0xFFFF);
                       EXPECT_EQ(r.flash().array()[0x7FFFE], 0x0000);
                   }},
        GoodOption{"Slow", "slow=100",
                   [](Receiver &r) {
                       // The first program runs the CFI maximum, 16 us x 2^5.
                       effect::program(r.flash(), 0x100, 0x00FF, 0);
                       // 16 us x 32 is 512 us, so at 511 it still runs and at 512 it can be
                       // settled.
                       EXPECT_TRUE(r.flash().busy(511)) << "the first program runs its longest time";
                       r.flash().settle(512);
                       EXPECT_EQ(r.flash().array()[0x100], 0xFFFF) << "the first program does not take";
                       // The same word again, started at 600, so the typical 16 us end at 616.
                       effect::program(r.flash(), 0x100, 0x00FF, 600);
                       EXPECT_FALSE(r.flash().busy(616)) << "the second takes the typical time";
                       EXPECT_EQ(r.flash().array()[0x100], 0x00FF) << "the second does";
                   }},
        GoodOption{"NoFlash", "noflash", [](Receiver &r) { EXPECT_EQ(effect::bus_read(r), 0xFFFF) << "a floating bus"; }},
        GoodOption{"LoopTrst", "loop=TRST",
                   [](Receiver &r) {
                       // TDO must follow the TRST bit with no clocking or scan in between.
                       r.write_data(0);
                       EXPECT_EQ(effect::tdo(r), 0);
                       r.write_data(cable_bits::TRST);
                       EXPECT_EQ(effect::tdo(r), 1);
                       r.write_data(cable_bits::TRST | cable_bits::TMS | cable_bits::TDI);
                       EXPECT_EQ(effect::tdo(r), 1);
                   }},
        GoodOption{"Dq5", "dq5=3",
                   [](Receiver &r) {
                       FlashChip &f = r.flash();
                       // Cleared beforehand so that the last check can tell: an erase that took
                       // would read 0xFFFF there.
                       f.array()[0x18000] = 0x0000;
                       effect::erase(f, 3, 0);
                       // Well past the normal end at 700050, so a working erase would be over. Two
                       // reads are needed because DQ6 changes from one status read to the next,
                       // and only their difference shows it.
                       f.begin_read(800000);
                       uint16_t a = f.read(0x18000, 800000);
                       f.begin_read(800001);
                       uint16_t b = f.read(0x18000, 800001);
                       EXPECT_EQ((a ^ b) & 0x40, 0x40) << "DQ6 still toggles";
                       EXPECT_EQ(b & 0x20, 0x20) << "DQ5: the time limit exceeded";
                       // A minute later the chip is still busy: the failed erase does not end with
                       // time, only with the reset written next.
                       EXPECT_TRUE(f.busy(60000000));
                       f.write(0, 0xF0, 60000000); // reset
                       EXPECT_FALSE(f.busy(60000001));
                       EXPECT_EQ(f.read(0x18000, 60000001), 0x0000) << "the sector was not erased";
                   }},
        GoodOption{"Zeroed", "zeroed=8005",
                   [](Receiver &r) {
                       // Sector 1 covers words 0x8000 to 0xFFFF, so 0x8005 lies inside it. Its two
                       // neighbours are checked to show that the rest was erased.
                       effect::erase(r.flash(), 1, 0);
                       r.flash().settle(800000);
                       EXPECT_EQ(r.flash().array()[0x8005], 0x0000);
                       EXPECT_EQ(r.flash().array()[0x8004], 0xFFFF);
                       EXPECT_EQ(r.flash().array()[0x8006], 0xFFFF);
                   }},
        GoodOption{"Several", "tdo=low,idcode=0x12345678,erase-ms=10,weak=7FFFF,noflash,loop=TRST",
                   [](Receiver &r) {
                       // loop= comes last and so sets what TDO reads.
                       r.write_data(cable_bits::TRST);
                       // The telling check: tdo=low by itself would give 0 here. The one with TRST
                       // low would pass either way.
                       EXPECT_EQ(effect::tdo(r), 1);
                       r.write_data(0);
                       EXPECT_EQ(effect::tdo(r), 0);
                   }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FlashFileTest, MissingFileNameIsAUsageError) {
    std::string error;
    EXPECT_EQ(open_cable("sim:", &error), EXIT_STATUS_USAGE);
    // The file name ends at the first comma, so here it is missing although an option follows.
    EXPECT_EQ(open_cable("sim:,tdo=high", &error), EXIT_STATUS_USAGE);
    EXPECT_THAT(error, HasSubstr("falta el fichero de flash"));
}

TEST_F(FlashFileTest, AFileInAMissingFolderCannotBeOpened) {
    std::string error;
    // Well formed, so it is a failure and not a usage error: the flash file is created when
    // missing, its folder is not.
    EXPECT_EQ(open_cable("sim:" + dir + "/no/such.bin", &error), EXIT_STATUS_FAILURE);
    EXPECT_THAT(error, HasSubstr(dir + "/no/such.bin"));
}

// Through the tool: every program end writes the flash back.
TEST_F(SimFixture, FatalStopWritesTheFlashBack) {
    set_flash_word(0x40000, 0x5AA5);
    con.input = "x";
    EXPECT_EQ(status_of([] { fatal_stop("\nError\n"); }), EXIT_STATUS_FAILURE);
    std::ifstream in(flash_path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(bytes.size(), MIB);
    // Word 0x40000 is at byte 0x80000, high byte first.
    EXPECT_EQ(bytes.substr(2 * 0x40000, 2), "\x5A\xA5");
}

} // namespace
