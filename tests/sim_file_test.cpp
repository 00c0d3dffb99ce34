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
#include "cable/cable.h"
#include "cable/cable_sim.h"
#include "cable/port.h"
#include "host/program_end.h"
#include "sim/receiver.h"
#include "tests/sim_fixture.h"

namespace {

using ::testing::HasSubstr;

constexpr size_t MIB = 0x100000;

class FlashFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string templ = ::testing::TempDir() + "flashbox-file-XXXXXX";
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        path = dir + "/flash.bin";
    }
    void TearDown() override {
        DIR *d = opendir(dir.c_str());
        while (dirent *e = d ? readdir(d) : nullptr)
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                std::remove((dir + "/" + e->d_name).c_str());
        if (d) closedir(d);
        rmdir(dir.c_str());
    }
    std::string bytes_of(const std::string &p) const {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void write_file(const std::string &p, const std::string &content) const {
        std::ofstream(p, std::ios::binary) << content;
    }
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
    EXPECT_EQ(bytes_of(path), std::string(MIB, '\xFF')) << "whole even if the program is killed";
    EXPECT_EQ(r.flash().array()[0x7FFFF], 0xFFFF);
}

TEST_F(FlashFileTest, WordsAreBigEndianAndPersistAcrossRuns) {
    std::string content(MIB, '\0');
    content[2 * 0x12345] = '\x12';
    content[2 * 0x12345 + 1] = '\x34';
    write_file(path, content);
    {
        Receiver r;
        std::string error;
        ASSERT_EQ(r.open(path, "", &error), 0) << error;
        EXPECT_EQ(r.flash().array()[0x12345], 0x1234);
        r.flash().array()[0x7FFFF] = 0xABCD;
        r.finish();
    }
    std::string after = bytes_of(path);
    ASSERT_EQ(after.size(), MIB);
    EXPECT_EQ(after.substr(2 * 0x7FFFF), "\xAB\xCD");
    Receiver again;
    std::string error;
    ASSERT_EQ(again.open(path, "", &error), 0) << error;
    EXPECT_EQ(again.flash().array()[0x7FFFF], 0xABCD);
    EXPECT_EQ(again.flash().array()[0x12345], 0x1234);
    again.finish();
    EXPECT_EQ(entries(), std::vector<std::string>{"flash.bin"}) << "no temporary file left behind";
}

class WrongSize : public FlashFileTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(WrongSize, IsRefusedAndLeftAlone) {
    write_file(path, std::string(GetParam(), 'x'));
    Receiver r;
    std::string error;
    EXPECT_EQ(r.open(path, "", &error), 1);
    EXPECT_EQ(error, "flashbox: el fichero de flash " + path + " tiene " + std::to_string(GetParam()) +
                         " bytes, debe tener 1048576 (1 MiB)");
    EXPECT_EQ(bytes_of(path).size(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Sizes, WrongSize, ::testing::Values(1u, MIB - 1, MIB + 1, 2 * MIB));

TEST_F(FlashFileTest, AnEmptyFileIsANewErasedFlash) {
    write_file(path, "");
    Receiver r;
    std::string error;
    ASSERT_EQ(r.open(path, "", &error), 0) << error;
    EXPECT_EQ(r.flash().array()[0], 0xFFFF);
    EXPECT_EQ(r.flash().array()[0x7FFFF], 0xFFFF);
    r.flash().array()[1] = 0x1234;
    EXPECT_TRUE(r.finish());
    EXPECT_EQ(bytes_of(path).size(), MIB);
    EXPECT_EQ(bytes_of(path).substr(2, 2), "\x12\x34");
}

// The file holds the part the options name, at that part's size.
struct PartFile {
    const char *options;
    size_t bytes;
    friend void PrintTo(const PartFile &p, std::ostream *os) { *os << p.options; }
};

class PartSizedFile : public FlashFileTest, public ::testing::WithParamInterface<PartFile> {
  protected:
    size_t bytes() const { return GetParam().bytes; }
};

TEST_P(PartSizedFile, ANewFileTakesThePartsSizeAndKeepsItsTopWord) {
    {
        Receiver r;
        std::string error;
        ASSERT_EQ(r.open(path, GetParam().options, &error), 0) << error;
        EXPECT_EQ(bytes_of(path), std::string(bytes(), '\xFF'));
        // The write-back's temporary file beside it already holds the whole size.
        std::vector<std::string> names = entries();
        ASSERT_EQ(names.size(), 2u);
        for (const std::string &name : names) {
            struct stat st{};
            ASSERT_EQ(stat((dir + "/" + name).c_str(), &st), 0);
            EXPECT_GE(static_cast<size_t>(st.st_blocks) * 512, bytes()) << name;
        }
        r.flash().array()[bytes() / 2 - 1] = 0xBEEF;
        r.flash().array()[0] = 0x0102;
        EXPECT_TRUE(r.finish());
    }
    std::string after = bytes_of(path);
    ASSERT_EQ(after.size(), bytes());
    EXPECT_EQ(after.substr(bytes() - 2), "\xBE\xEF");
    EXPECT_EQ(after.substr(0, 2), "\x01\x02");
    Receiver again;
    std::string error;
    ASSERT_EQ(again.open(path, GetParam().options, &error), 0) << error;
    EXPECT_EQ(again.flash().array()[bytes() / 2 - 1], 0xBEEF);
}

TEST_P(PartSizedFile, AFileOfAnotherSizeIsRefused) {
    const size_t other = bytes() == MIB ? 2 * MIB : MIB;
    write_file(path, std::string(other, 'x'));
    Receiver r;
    std::string error;
    EXPECT_EQ(r.open(path, GetParam().options, &error), 1);
    EXPECT_EQ(error, "flashbox: el fichero de flash " + path + " tiene " + std::to_string(other) +
                         " bytes, debe tener " + std::to_string(bytes()) + " (" + std::to_string(bytes() / MIB) +
                         " MiB)");
    EXPECT_EQ(bytes_of(path).size(), other);
}

TEST_P(PartSizedFile, AnEmptyFileIsAnErasedPart) {
    write_file(path, "");
    Receiver r;
    std::string error;
    ASSERT_EQ(r.open(path, GetParam().options, &error), 0) << error;
    EXPECT_EQ(r.flash().array()[bytes() / 2 - 1], 0xFFFF);
    EXPECT_TRUE(r.finish());
    EXPECT_EQ(bytes_of(path), std::string(bytes(), '\xFF'));
}

INSTANTIATE_TEST_SUITE_P(Parts, PartSizedFile,
                         ::testing::Values(PartFile{"part=am29lv800bb", MIB}, PartFile{"part=am29lv160db", 2 * MIB},
                                           PartFile{"part=m29w160et", 2 * MIB}, PartFile{"part=am29lv320dt", 4 * MIB},
                                           PartFile{"part=28f320b3b", 4 * MIB}, PartFile{"part=mx29lv640eb", 8 * MIB},
                                           PartFile{"tdo=low,part=s29gl128p", 16 * MIB}));

TEST_F(FlashFileTest, AFolderIsRefused) {
    Receiver r;
    std::string error;
    EXPECT_EQ(r.open(dir, "", &error), 1);
    EXPECT_THAT(error, HasSubstr("no es un fichero normal"));
}

TEST_F(FlashFileTest, ASecondUserOfTheFileIsRefused) {
    Receiver first, second;
    std::string error;
    ASSERT_EQ(first.open(path, "", &error), 0) << error;
    EXPECT_EQ(second.open(path, "", &error), 1);
    EXPECT_EQ(error, "flashbox: el fichero de flash " + path + " ya esta en uso por otro flashbox");
    first.finish();
    EXPECT_EQ(second.open(path, "", &error), 0) << "free again after the first one ended: " << error;
}

TEST_F(FlashFileTest, WriteBackFollowsASymbolicLink) {
    std::string target = dir + "/real.bin";
    write_file(target, std::string(MIB, '\xFF'));
    chmod(target.c_str(), 0640);
    ASSERT_EQ(symlink("real.bin", path.c_str()), 0);
    Receiver r;
    std::string error;
    ASSERT_EQ(r.open(path, "", &error), 0) << error;
    r.flash().array()[0] = 0x0102;
    r.finish();
    struct stat st{};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(bytes_of(target).substr(0, 2), "\x01\x02");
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
    write_file(path + "/inside", "x");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(r.finish()) << "the program's end learns of it";
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "flashbox: no se pudo guardar la flash simulada en " + path + ": es una carpeta\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"flash.bin"}) << "the temporary file is gone";
    std::remove((path + "/inside").c_str());
    rmdir(path.c_str());
}

TEST_F(FlashFileTest, FaultSummaryOnlyWhenSomethingWasRecorded) {
    for (bool fault : {false, true}) {
        Receiver r;
        std::string error;
        ASSERT_EQ(r.open(path, "", &error), 0) << error;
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
    const char *options;
    const char *named;
};

class SimCableOption : public FlashFileTest, public ::testing::WithParamInterface<BadOption> {};

TEST_P(SimCableOption, IsAUsageErrorNamingIt) {
    std::string error;
    EXPECT_EQ(open_sim_cable(path + "," + GetParam().options, &error), EXIT_STATUS_USAGE);
    EXPECT_THAT(error, HasSubstr(GetParam().named));
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(sim_receiver(), nullptr);
    EXPECT_EQ(access(path.c_str(), F_OK), -1) << "nothing created for a command line that is refused";
}

INSTANTIATE_TEST_SUITE_P(
    Options, SimCableOption,
    ::testing::Values(BadOption{"tdo=middle", "tdo=middle"}, BadOption{"tdo", "tdo"},
                      BadOption{"idcode=6139D06G", "idcode=6139D06G"}, BadOption{"idcode=", "idcode="},
                      BadOption{"idcode=123456789", "idcode=123456789"},
                      BadOption{"erase-ms=-1", "erase-ms=-1"}, BadOption{"erase-ms=1.5", "erase-ms=1.5"},
                      BadOption{"weak=80000", "weak=80000"}, BadOption{"weak=xyz", "weak=xyz"},
                      BadOption{"slow=80000", "slow=80000"},
                      BadOption{"noflash=1", "noflash=1"}, BadOption{"loop=TDO", "loop=TDO"},
                      BadOption{"speed=fast", "speed=fast"}, BadOption{"tdo=high,,noflash", "vacia"},
                      BadOption{"noflash,", "vacia"}, BadOption{"part=am29lv800", "am29lv800bt, am29lv800bb"},
                      BadOption{"part=", "part="}, BadOption{"part=am29lv160db,weak=100000", "de 0 a FFFFF"},
                      BadOption{"slow=400000,part=am29lv320dt", "slow=400000"},
                      BadOption{"buffer-abort=100", "part=s29gl128p"},
                      BadOption{"part=s29gl128p,buffer-abort=800000", "de 0 a 7FFFFF"},
                      BadOption{"part=s29gl128p,intel-program-fail=10", "part=28f320b3b"},
                      BadOption{"intel-erase-fail=10", "intel-erase-fail=10"},
                      BadOption{"part=28f320b3b,intel-erase-fail=200000", "intel-erase-fail=200000"}));

TEST_F(FlashFileTest, GoodOptionsOpen) {
    std::string error;
    ASSERT_EQ(open_sim_cable(path + ",tdo=low,idcode=0x12345678,erase-ms=10,weak=7FFFF,noflash,loop=TRST", &error), 0)
        << error;
    run_program_end_hooks();
    install_null_port();
    std::remove(path.c_str());
    for (const char *part : {"weak=7FFFFF,part=s29gl128p,buffer-abort=7FFFE0,slow=0",
                             "part=28f320b3b,intel-program-fail=1FFFFF,intel-erase-fail=0"}) {
        ASSERT_EQ(open_sim_cable(path + "," + part, &error), 0) << error;
        run_program_end_hooks();
        install_null_port();
        std::remove(path.c_str());
    }
}

TEST_F(FlashFileTest, MissingFileNameIsAUsageError) {
    std::string error;
    EXPECT_EQ(open_cable("sim:", &error), EXIT_STATUS_USAGE);
    EXPECT_EQ(open_cable("sim:,tdo=high", &error), EXIT_STATUS_USAGE);
    EXPECT_THAT(error, HasSubstr("falta el fichero de flash"));
}

TEST_F(FlashFileTest, AFileInAMissingFolderCannotBeOpened) {
    std::string error;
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
    EXPECT_EQ(bytes.substr(2 * 0x40000, 2), "\x5A\xA5");
}

} // namespace
