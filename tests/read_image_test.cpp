// Key "4" end to end: flash words saved to a new image file, and what a file
// that cannot be created or written leaves behind.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <regex>

#include "tests/image_session.h"
#include "tests/support/folder_entries.h"

using namespace image_session;

namespace {

struct ReadCase {
    const char *name;
    const char *address_typed;
    const char *length_typed;
    uint32_t address;   // in the header
    uint32_t length;    // in the header
    uint32_t start_word;
    uint32_t words;
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class ReadImage : public ImageSession, public ::testing::WithParamInterface<ReadCase> {};

// The names in the test's folder, sorted.
TEST_P(ReadImage, FileHoldsTheHeaderAndTheFlashWords) {
    const ReadCase c = GetParam();
    seed_flash();
    std::string out = dir.file("out.bin");
    ASSERT_EQ(run(std::string("4") + c.address_typed + "\n" + c.length_typed + "\n" + out + "\ns0x"), -1);

    Bytes want = image_bytes(true, c.address, c.length, 0);
    for (uint32_t i = 0; i < c.words; ++i) {
        uint16_t v = former_word(c.start_word + i);
        want.push_back(uint8_t(v >> 8));
        want.push_back(uint8_t(v));
    }
    Bytes got = file_bytes(out);
    EXPECT_EQ(got.size(), 12 + 2 * size_t(c.words));
    EXPECT_TRUE(got == want) << "file of " << got.size() << " bytes";

    std::string dialogue = std::string("\nLectura de la flash\nDireccion de flash [hex]: Longitud de Data word [hex]: "
                                       "Nombre del fichero: \nDireccion: ") +
                           hex(c.address, "%08X") + "  Longitud: " + hex(c.length) + "  Fichero: " + out +
                           "\nTodo ok ? [s/n]: \n\n";
    std::string reading = between(con.output, "\nLectura de la flash", "\n0 -> Fin");
    // prepare_target runs before the title.
    ASSERT_EQ(reading.substr(0, dialogue.size()), dialogue);
    std::string rest = reading.substr(dialogue.size());
    EXPECT_EQ(count_of(rest, "Leyendo direccion: "), size_t(c.words));
    if (c.words > 0) {
        // The CPU address just past each word read.
        EXPECT_EQ(rest.substr(0, 29), "Leyendo direccion: " + hex(c.address + 2) + " \r");
        EXPECT_NE(rest.find("Leyendo direccion: " + hex(c.address + 2 * c.words) + " \r\nFin de lectura\n"),
                  std::string::npos);
    } else {
        EXPECT_EQ(rest.substr(0, 16), "\nFin de lectura\n");
    }
    // Minutes in three columns and seconds in two, without decimals.
    std::string tail = rest.substr(rest.rfind("\nFin de lectura\n"));
    EXPECT_TRUE(std::regex_match(tail, std::regex("\nFin de lectura\n\n\nTiempo de lectura [ 0-9]{2}[0-9] minutos y "
                                                  "[ 0-9][0-9] segundos\n\n")))
        << tail;
    EXPECT_TRUE(faults().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ReadImage,
    ::testing::Values(ReadCase{"LowerCaseAddress", "bfc10000", "10", 0xBFC10000, 0x10, 0x8000, 8},
                      // An odd length: its last byte makes no word; 28 bytes in all.
                      ReadCase{"OddLength", "0xBFC20000", "11", 0xBFC20000, 0x11, 0x10000, 8},
                      // An empty length line is one whole sector.
                      ReadCase{"EmptyLength", "  BFCF0000", "", 0xBFCF0000, 0x10000, 0x78000, 0x8000},
                      ReadCase{"LengthOne", "BFC00000", "1", 0xBFC00000, 1, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// An address that starts no sector is refused and asked for again, even
// after an earlier pass named a sector; nothing is written before "s".
TEST_F(ImageSession, ReadImageAsksAgainForAnAddressThatNamesNoSector) {
    seed_flash();
    std::string first = dir.file("first.bin");
    std::string out = dir.file("out.bin");
    ASSERT_EQ(run("4BFC10000\n10\n" + first + "\nnBFC10002\nBFC20000\n4\n" + out + "\ns0x"), -1);
    std::string reading = between(con.output, "\nLectura de la flash", "\n0 -> Fin");
    EXPECT_NE(reading.find("\nTodo ok ? [s/n]: \nDireccion de flash [hex]: \nLa direccion BFC10002 no existe"
                           "\nDireccion de flash [hex]: Longitud de Data word [hex]: "),
              std::string::npos);
    EXPECT_FALSE(file_exists(first));
    Bytes want = image_bytes(true, 0xBFC20000, 4, 0);
    for (uint32_t w : {0x10000u, 0x10001u}) {
        want.push_back(uint8_t(former_word(w) >> 8));
        want.push_back(uint8_t(former_word(w)));
    }
    EXPECT_TRUE(file_bytes(out) == want);
}

// A length that runs past the flash's last word is refused (the address
// lines would wrap round to sector 0) and the address is asked for again;
// one that ends at the last word is read.
TEST_F(ImageSession, ReadImageRefusesALengthPastTheEndOfTheFlash) {
    seed_flash();
    std::string out = dir.file("out.bin");
    ASSERT_EQ(run("4BFCF0000\n10002\nBFC80000\n100000\nBFC00000\nFFFFFFFF\nBFCF0000\n10001\n" + out + "\ns0x"), -1);
    std::string reading = between(con.output, "\nLectura de la flash", "\n0 -> Fin");
    const std::string ask = "\nDireccion de flash [hex]: Longitud de Data word [hex]: ";
    EXPECT_NE(reading.find(ask + "\nLa longitud 10002 pasa del final de la flash" + ask +
                           "\nLa longitud 100000 pasa del final de la flash" + ask +
                           "\nLa longitud FFFFFFFF pasa del final de la flash" + ask + "Nombre del fichero: "),
              std::string::npos)
        << reading.substr(0, 600);
    EXPECT_EQ(count_of(reading, "Nombre del fichero: "), 1u);
    Bytes want = image_bytes(true, 0xBFCF0000, 0x10001, 0);
    for (uint32_t w = first_word_of(15); w < FLASH_WORDS; ++w) {
        want.push_back(uint8_t(former_word(w) >> 8));
        want.push_back(uint8_t(former_word(w)));
    }
    EXPECT_TRUE(file_bytes(out) == want);
}

// What the name stands for before a read, and what it must be after it: the
// new image in the file the name leads to, a link still a link, the mode of
// the file it replaced, and nothing else in the folder.
struct ReadOver {
    const char *name;
    bool former_file;   // target.bin exists before the read
    bool link;          // out.bin is a link to target.bin
    mode_t former_mode; // of target.bin
};

void PrintTo(const ReadOver &c, std::ostream *os) { *os << c.name; }

class ReadOverAName : public ImageSession, public ::testing::WithParamInterface<ReadOver> {};

TEST_P(ReadOverAName, PutsTheImageWhereTheNameLeads) {
    const ReadOver c = GetParam();
    seed_flash();
    std::string target = dir.file("target.bin");
    std::string out = c.link ? dir.file("out.bin") : target;
    if (c.former_file) {
        write_bytes(target, Bytes(100, 0x11));
        ASSERT_EQ(chmod(target.c_str(), c.former_mode), 0);
    }
    if (c.link) {
        ASSERT_EQ(symlink("target.bin", out.c_str()), 0);
    }
    mode_t saved_mask = umask(022);
    int status = run("4BFC10000\n10\n" + out + "\ns0x");
    umask(saved_mask);
    ASSERT_EQ(status, -1);
    EXPECT_NE(con.output.find("\nFin de lectura\n"), std::string::npos);

    Bytes want = image_bytes(true, 0xBFC10000, 0x10, 0);
    for (uint32_t w = first_word_of(1); w < first_word_of(1) + 8; ++w) {
        want.push_back(uint8_t(former_word(w) >> 8));
        want.push_back(uint8_t(former_word(w)));
    }
    EXPECT_TRUE(file_bytes(target) == want);
    struct stat st {};
    ASSERT_EQ(lstat(out.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.link);
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.former_file ? c.former_mode : mode_t{0644});
    std::vector<std::string> expected = {"target.bin"};
    if (c.link) expected.insert(expected.begin(), "out.bin");
    EXPECT_EQ(entries_of(dir.path()), expected) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(Names, ReadOverAName,
                         ::testing::Values(ReadOver{"NewFile", false, false, 0},
                                           ReadOver{"FormerFile", true, false, 0640},
                                           ReadOver{"LinkToAFormerFile", true, true, 0600},
                                           ReadOver{"LinkToNothingYet", false, true, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// What every failed read to a file shows: its one message last, no closing
// line, no time report, and the menu right after it.
class ReadFailure : public ImageSession {
  protected:
    void expect_back_at_the_menu(const std::string &message) {
        std::string reading = between(con.output, "\nLectura de la flash", "\n0 -> Fin");
        ASSERT_GE(reading.size(), message.size());
        EXPECT_EQ(reading.substr(reading.size() - message.size()), message) << reading.substr(0, 300);
        EXPECT_EQ(count_of(reading, "\nError, "), 1u);
        EXPECT_EQ(reading.find("Fin de lectura"), std::string::npos);
        EXPECT_EQ(reading.find("Tiempo de lectura"), std::string::npos);
        EXPECT_NE(con.output.find(message + "\n0 -> Fin\n"), std::string::npos) << "menu back";
    }
    static std::string write_error(const std::string &name) {
        return "\nError, imposible escribir el fichero: " + name;
    }
    static std::string create_error(const std::string &name) { return "\nError, imposible crear el fichero: " + name; }
    std::vector<std::string> folder_entries() const { return entries_of(dir.path()); }
};

// A file system that fills up after so many bytes of this process's files
// (the file size limit, with its signal ignored so that the write fails).
class FullFileSystem : public ReadFailure, public ::testing::WithParamInterface<rlim_t> {
  protected:
    void SetUp() override {
        ReadFailure::SetUp();
        getrlimit(RLIMIT_FSIZE, &saved_limit);
        saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    }
    void TearDown() override {
        restore();
        std::signal(SIGXFSZ, saved_handler);
        ReadFailure::TearDown();
    }
    void fill_after(rlim_t bytes) {
        rlimit limit = saved_limit;
        limit.rlim_cur = bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    void restore() { setrlimit(RLIMIT_FSIZE, &saved_limit); }

    rlimit saved_limit{};
    void (*saved_handler)(int) = SIG_DFL;
};

// The message, the menu back, and no incomplete file whose header promises
// data that is not there.
TEST_P(FullFileSystem, LeavesNoIncompleteFile) {
    std::string out = dir.file("out.bin");
    fill_after(GetParam());
    int status = run("4BFC00000\n10000\n" + out + "\ns0x");
    restore();
    ASSERT_EQ(status, -1);
    expect_back_at_the_menu(write_error(out));
    EXPECT_FALSE(file_exists(out));
    EXPECT_TRUE(folder_entries().empty()) << "no temporary file left";
    // Reading stops at the first failure, long before the sector's 0x8000 words.
    EXPECT_LT(count_of(con.output, "Leyendo direccion: "), 0x4000u);
}

// Full right after the header, and in the middle of the data.
INSTANTIATE_TEST_SUITE_P(Sizes, FullFileSystem, ::testing::Values(rlim_t{12}, rlim_t{5000}));

// A file of that name keeps what it held: the new copy never took its place.
TEST_P(FullFileSystem, ExistingFileStaysAsItWas) {
    std::string out = dir.file("out.bin");
    Bytes former = image_bytes(true, 0xBFC50000, 0x20, 0x10);
    write_bytes(out, former);
    fill_after(GetParam());
    int status = run("4BFC00000\n10000\n" + out + "\ns0x");
    restore();
    ASSERT_EQ(status, -1);
    expect_back_at_the_menu(write_error(out));
    EXPECT_TRUE(file_bytes(out) == former);
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"out.bin"})) << "no temporary file left";
}

// A name that is a link keeps its link, and the file behind it what it held.
TEST_P(FullFileSystem, LinkAndItsTargetStayAsTheyWere) {
    std::string target = dir.file("target.bin");
    std::string out = dir.file("out.bin");
    write_bytes(target, Bytes(100, 0x11));
    ASSERT_EQ(symlink(target.c_str(), out.c_str()), 0);
    fill_after(GetParam());
    int status = run("4BFC00000\n10000\n" + out + "\ns0x");
    restore();
    ASSERT_EQ(status, -1);
    expect_back_at_the_menu(write_error(out));
    struct stat st {};
    ASSERT_EQ(lstat(out.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(file_bytes(target) == Bytes(100, 0x11));
    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"out.bin", "target.bin"})) << "no temporary file left";
}

class DevFull : public ReadFailure, public ::testing::WithParamInterface<const char *> {};

// /dev/full takes no byte; it is a device, so it is never removed.
TEST_P(DevFull, ReportsTheFailureAndStaysADevice) {
    ASSERT_TRUE(is_char_device("/dev/full"));
    ASSERT_EQ(run(std::string("4BFC00000\n") + GetParam() + "\n/dev/full\ns0x"), -1);
    expect_back_at_the_menu(write_error("/dev/full"));
    EXPECT_TRUE(is_char_device("/dev/full"));
}

// The header alone, a few words, a whole sector.
INSTANTIATE_TEST_SUITE_P(Lengths, DevFull, ::testing::Values("1", "10", "10000"));

TEST_F(ReadFailure, MissingFolderTakesNoFile) {
    std::string out = dir.file("missing/out.bin");
    ASSERT_EQ(run("4BFC00000\n10\n" + out + "\ns0x"), -1);
    expect_back_at_the_menu(create_error(out));
    EXPECT_FALSE(file_exists(out));
    EXPECT_EQ(count_of(con.output, "Leyendo direccion: "), 0u);
}

TEST_F(ReadFailure, UnwritableFolderTakesNoFile) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    std::string folder = dir.file("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0500), 0);
    std::string out = folder + "/out.bin";
    ASSERT_EQ(run("4BFC00000\n10\n" + out + "\ns0x"), -1);
    expect_back_at_the_menu(create_error(out));
    EXPECT_FALSE(file_exists(out));
    EXPECT_EQ(count_of(con.output, "Leyendo direccion: "), 0u);
}

} // namespace
