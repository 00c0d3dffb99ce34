// Key "3" end to end: images programmed into the simulated receiver, read back
// with key "4" and compared with key "7".
#include <regex>

#include "host/program_end.h"

#include "tests/image_session.h"

using namespace image_session;

namespace {

struct RoundTrip {
    const char *name;
    bool magic;
    uint32_t address;       // header field
    uint32_t length;        // header field
    uint32_t words;         // data words in the file
    int first, last;        // sectors written; -1 for none
    const char *shown;      // the confirmation line
    int read_sector;        // read back with key "4" from this sector
    uint32_t read_length;   // so many bytes
};

void PrintTo(const RoundTrip &c, std::ostream *os) { *os << c.name; }

class ProgramRoundTrip : public ImageSession, public ::testing::WithParamInterface<RoundTrip> {};

// What the flash holds after a run: the image from the first word of the
// first sector written, erased words after the image's end in the sectors
// written, and the former contents everywhere else.
uint16_t expected_word(const RoundTrip &c, uint32_t w) {
    if (c.first < 0 || w < first_word_of(c.first) || w >= first_word_of(c.last + 1)) return former_word(w);
    uint32_t i = w - first_word_of(c.first);
    return i < c.words ? image_word(i) : 0xFFFF;
}

TEST_P(ProgramRoundTrip, FlashHoldsTheImageAndReadsBackTheSame) {
    const RoundTrip c = GetParam();
    seed_flash();
    // An earlier command leaves first_sector at 3: a short image at BFC30000
    // that the quick verification checks no sector of.
    std::string earlier = image("earlier.bin", image_bytes(true, 0xBFC30000, 0x20, 0x10));
    std::string img = image("img.bin", image_bytes(c.magic, c.address, c.length, c.words, c.length % 2 == 1));
    std::string back = dir.file("back.bin");

    std::string keys = "7" + earlier + "\n" + "3" + img + "\ns";
    if (c.first >= 0) {
        keys += "4" + hex(cpu_address_of(c.read_sector)) + "\n" + hex(c.read_length) + "\n" + back + "\ns";
        if (c.magic) keys += "7" + img + "\n";
    }
    ASSERT_EQ(run(keys + "0x"), -1) << con.output.substr(0, 2000);

    std::string program = between(con.output, "\nEscritura de la flash", "\n0 -> Fin");
    EXPECT_NE(program.find(std::string("\nTodo ok ? [s/n]: ")), std::string::npos);
    EXPECT_NE(program.find(std::string("\nDireccion: ") + c.shown + "\nTodo ok ? [s/n]: \n\n"), std::string::npos)
        << program.substr(0, 400);
    int written = c.first < 0 ? 0 : c.last - c.first + 1;
    EXPECT_EQ(count_of(program, "Borrando el sector:"), size_t(written));
    for (int n = c.first; n >= 0 && n <= c.last; ++n) {
        EXPECT_NE(program.find("Borrando el sector: " + hex(n, "%3d") + " direccion: " + hex(cpu_address_of(n)) +
                               " ok\n"),
                  std::string::npos)
            << "sector " << n;
        uint16_t first4[4], last4[4];
        for (uint32_t i = 0; i < 4; ++i) {
            first4[i] = expected_word(c, first_word_of(n) + i);
            last4[i] = expected_word(c, first_word_of(n + 1) - 4 + i);
        }
        EXPECT_NE(program.find(test_line(n, first4, last4, true)), std::string::npos) << "sector " << n;
    }
    EXPECT_EQ(count_of(program, " error\n"), 0u);
    std::string tail = program.substr(program.rfind("\nTiempo de carga "));
    EXPECT_TRUE(std::regex_match(tail, std::regex("\nTiempo de carga [ 0-9]{2}[0-9] minutos et [ 0-9][0-9] segundos"
                                                  "\nTerminado\n")))
        << tail;

    for (uint32_t w = 0; w < FLASH_WORDS; ++w)
        if (flash_word(w) != expected_word(c, w)) {
            ADD_FAILURE() << "flash word " << hex(w) << " holds " << hex(flash_word(w)) << ", expected "
                          << hex(expected_word(c, w));
            break;
        }
    EXPECT_TRUE(faults().empty()) << faults().front();
    // The simulated flash file, written back at the program's end, holds the
    // same words, high byte first.
    run_program_end_hooks();
    Bytes flash_file = file_bytes(flash_path);
    ASSERT_EQ(flash_file.size(), 2 * size_t(FLASH_WORDS));
    for (uint32_t w = 0; w < FLASH_WORDS; ++w)
        if ((flash_file[2 * w] << 8 | flash_file[2 * w + 1]) != expected_word(c, w)) {
            ADD_FAILURE() << "flash file word " << hex(w);
            break;
        }

    if (c.first < 0) return;
    // Read back: the header names the sector and length typed, then the words.
    Bytes got = file_bytes(back);
    Bytes want = image_bytes(true, cpu_address_of(c.read_sector), c.read_length, 0);
    for (uint32_t i = 0; i < c.read_length / 2; ++i) {
        uint16_t v = expected_word(c, first_word_of(c.read_sector) + i);
        want.push_back(uint8_t(v >> 8));
        want.push_back(uint8_t(v));
    }
    EXPECT_TRUE(got == want) << "read-back of " << got.size() << " bytes differs from the " << want.size()
                             << " expected";
    if (c.magic && cpu_address_of(c.read_sector) == c.address && c.read_length == c.length) {
        EXPECT_TRUE(got == file_bytes(img)) << "an image read back is the same file";
    }
    if (!c.magic) return;
    // The last command of the session: after the last title.
    std::string verify = con.output.substr(con.output.rfind("\nVerificacion rapida de la flash "));
    int whole = std::min<int>(int(c.words >> 15), 16 - c.first);
    EXPECT_EQ(count_of(verify, "\rTest s:"), size_t(whole));
    EXPECT_EQ(count_of(verify, "  ok\n"), size_t(whole)) << "two blanks before each verdict";
}

INSTANTIATE_TEST_SUITE_P(
    Images, ProgramRoundTrip,
    ::testing::Values(
        RoundTrip{"OneSector", true, 0xBFC30000, 0x10000, 0x8000, 3, 3, "BFC30000  Longitud: 10000", 3, 0x10000},
        // A few words in the last sector: the rest of it is erased.
        RoundTrip{"FewWordsInTheLastSector", true, 0xBFCF0000, 0x40, 0x20, 15, 15, "BFCF0000  Longitud: 40", 15,
                  0x40},
        // Sector 4 gets 0x4000 words; the rest of it stays erased.
        RoundTrip{"SectorAndAHalf", true, 0xBFC30000, 0x18000, 0xC000, 3, 4, "BFC30000  Longitud: 18000", 3,
                  0x18000},
        // No word: nothing erased, whatever the address.
        RoundTrip{"LengthOne", true, 0xBFC30000, 1, 0, -1, -1, "BFC30000  Longitud: 0", 0, 0},
        // An address inside sector 3 names no sector: nothing is written.
        RoundTrip{"InsideASector", true, 0xBFC30002, 0x20, 0x10, -1, -1, "BFC30002  Longitud: 20", 0, 0},
        // An address that is no row's CPU address is taken as a word address:
        // written only when it is a sector's first word.
        RoundTrip{"WordAddressOfASector", true, 0x00008000, 0x20, 0x10, 1, 1, "00008000  Longitud: 20", 1, 0x20},
        RoundTrip{"WordAddressInsideASector", true, 0x00004000, 0x20, 0x10, -1, -1, "00004000  Longitud: 20", 0, 0},
        // Without the magic the address is 0, sector 0, and the spot check
        // finds its data at offset 12 although first_sector was 3.
        RoundTrip{"NoMagic", false, 0xBFC30000, 0x21, 0x10, 0, 0, "00000000  Longitud: 20", 0, 0x20},
        // An odd length: the lone last byte makes no word, so the word it
        // would start stays erased, and the spot check takes it as absent,
        // whether it is among the last four words or the first four.
        RoundTrip{"OddLengthEndsInTheLastWord", true, 0xBFC30000, 0xFFFF, 0x7FFF, 3, 3, "BFC30000  Longitud: FFFE", 3,
                  0x10000},
        RoundTrip{"OddLengthEndsInTheFirstWords", true, 0xBFC30000, 7, 3, 3, 3, "BFC30000  Longitud: 6", 3, 0x10},
        // Twice the flash: all 16 sectors, the second half of the file aside.
        // The whole flash is compared word by word; the last sector is read back.
        RoundTrip{"AllSixteen", true, 0xBFC00000, 0x200001, 0x100000, 0, 15, "BFC00000  Longitud: 200000", 15,
                  0x10000}),
    [](const auto &info) { return std::string(info.param.name); });

// Unconfirmed passes: the name is asked again and each file is opened anew
// (each shows its own header), a prefixed key answers "no" whole, and only
// the confirmed image is written; every file opened is closed again.
TEST_F(ImageSession, UnconfirmedPassesAskAgainAndOpenTheFileEachTime) {
    seed_flash();
    std::string a = image("a.bin", image_bytes(true, 0xBFC10000, 0x20, 0x10));
    std::string b = image("b.bin", image_bytes(true, 0xBFC20000, 0x40, 0x20));
    std::string c = image("c.bin", image_bytes(true, 0xBFC30000, 0x60, 0x30));
    int descriptors = open_descriptors();
    // Delete is ESC [ 3 ~: its second code 0x53 is "S" and must not confirm.
    ASSERT_EQ(run("3" + a + "\nn" + b + "\n\x1b[3~" + c + "\nn" + c + "\nS0x"), -1);
    EXPECT_EQ(open_descriptors(), descriptors);

    std::string program = between(con.output, "\nEscritura de la flash", "\n0 -> Fin");
    EXPECT_EQ(count_of(con.output, "\nEscritura de la flash"), 1u) << "the title once per command";
    EXPECT_EQ(count_of(program, "\nNombre del fichero: "), 4u);
    size_t at_a = program.find("\nDireccion: BFC10000  Longitud: 20\nTodo ok ? [s/n]: \nNombre del fichero: ");
    size_t at_b = program.find("\nDireccion: BFC20000  Longitud: 40\nTodo ok ? [s/n]: \nNombre del fichero: ");
    size_t at_c = program.find("\nDireccion: BFC30000  Longitud: 60\nTodo ok ? [s/n]: \nNombre del fichero: ");
    size_t at_s = program.find("\nDireccion: BFC30000  Longitud: 60\nTodo ok ? [s/n]: \n\n");
    ASSERT_NE(at_a, std::string::npos);
    ASSERT_NE(at_b, std::string::npos);
    ASSERT_NE(at_c, std::string::npos);
    ASSERT_NE(at_s, std::string::npos);
    EXPECT_LT(at_a, at_b);
    EXPECT_LT(at_b, at_c);
    EXPECT_LT(at_c, at_s);
    EXPECT_EQ(count_of(program, "Borrando el sector:"), 1u);
    EXPECT_NE(program.find("Borrando el sector:   3 direccion: BFC30000 ok\n"), std::string::npos);
    for (uint32_t w = first_word_of(1); w < first_word_of(3); ++w) ASSERT_EQ(flash_word(w), former_word(w));
    for (uint32_t i = 0; i < 0x30; ++i) ASSERT_EQ(flash_word(first_word_of(3) + i), image_word(i));
    EXPECT_EQ(flash_word(first_word_of(3) + 0x30), 0xFFFF);
}

// A spot check that fails ends the loop at its sector: the sector after it
// keeps its former contents, and the time and "Terminado" are reported all
// the same.
struct FailingCheck {
    const char *name;
    const char *sim_options;
    int64_t weak_word;     // the flash word that cannot be programmed, or -1
    bool writes_when_busy; // commands reach the flash while it still erases
};

void PrintTo(const FailingCheck &c, std::ostream *os) { *os << c.name; }

class SpotCheckFailure : public ImageSession, public ::testing::WithParamInterface<FailingCheck> {
  protected:
    std::string sim_options() const override { return GetParam().sim_options; }
};

TEST_P(SpotCheckFailure, EndsTheLoopAndLeavesTheFollowingSectors) {
    seed_flash();
    // Sectors 5 and 6: all of 5 and the first 0x10 words of 6.
    std::string img = image("img.bin", image_bytes(true, 0xBFC50000, 0x10020, 0x8010));
    ASSERT_EQ(run("3" + img + "\ns0x"), -1);
    std::string program = between(con.output, "\nEscritura de la flash", "\n0 -> Fin");
    EXPECT_NE(program.find("Borrando el sector:   5 direccion: BFC50000 ok\n"), std::string::npos);
    EXPECT_EQ(program.find("Borrando el sector:   6"), std::string::npos);
    EXPECT_EQ(count_of(program, "\rTest s: 5 d:BFC50000 Ini:"), 1u);
    EXPECT_EQ(count_of(program, " error\n"), 1u);
    EXPECT_EQ(program.find("\rTest s: 6"), std::string::npos);
    EXPECT_NE(program.find(" error\n\nTiempo de carga "), std::string::npos);
    EXPECT_NE(program.find(" segundos\nTerminado\n"), std::string::npos);
    for (uint32_t w = first_word_of(6); w < FLASH_WORDS; ++w) ASSERT_EQ(flash_word(w), former_word(w)) << hex(w);
    for (uint32_t w = 0; w < first_word_of(5); ++w) ASSERT_EQ(flash_word(w), former_word(w)) << hex(w);
    if (GetParam().weak_word >= 0) {
        // The weak word keeps its erased value, its neighbours their image words.
        uint32_t weak = uint32_t(GetParam().weak_word);
        EXPECT_EQ(flash_word(weak), 0xFFFF);
        EXPECT_EQ(flash_word(weak - 1), image_word(weak - 1 - first_word_of(5)));
        EXPECT_EQ(flash_word(weak + 1), image_word(weak + 1 - first_word_of(5)));
    }
    std::vector<std::string> recorded = faults();
    if (GetParam().writes_when_busy) {
        ASSERT_FALSE(recorded.empty());
        EXPECT_NE(recorded[0].find("escritura con la flash ocupada"), std::string::npos) << recorded[0];
    } else {
        EXPECT_EQ(recorded, std::vector<std::string>{}) << "a weak word is no fault of the bus";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SpotCheckFailure,
                         ::testing::Values(FailingCheck{"WeakFirstWords", "weak=28001", 0x28001, false},
                                           FailingCheck{"WeakLastWords", "weak=2FFFE", 0x2FFFE, false},
                                           // Still erasing when the 1.5 s wait is over: the
                                           // first words' program commands are ignored.
                                           FailingCheck{"SlowErase", "erase-ms=2000", -1, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
