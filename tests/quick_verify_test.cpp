// Key "7" end to end, and the refusals of keys "3" and "7" that end the
// program before anything is erased.
#include "tests/console_texts.h"
#include "tests/image_session.h"

using namespace image_session;

namespace {

const std::string PRESS_KEY = console_texts::FATAL_TAIL;

struct VerifyCase {
    const char *name;
    uint32_t address;
    uint32_t length;
    std::vector<int> checked;  // sectors given a Test line, in order
    int planted;               // a flash word changed, or -1
    uint32_t planted_word;
    const char *end;           // the end address shown
};

void PrintTo(const VerifyCase &c, std::ostream *os) { *os << c.name; }

class QuickVerify : public ImageSession, public ::testing::WithParamInterface<VerifyCase> {};

// Whole sectors only, compared by their first and last four words; a
// mismatch shows " error" on its line and the next sector is compared all
// the same; nothing past sector 15.
TEST_P(QuickVerify, ChecksEachWholeSectorOfTheImage) {
    const VerifyCase c = GetParam();
    int first = int((c.address - 0xBFC00000u) >> 16);
    seed_flash();
    for (uint32_t i = 0; i < FLASH_WORDS - first_word_of(first); ++i)
        set_flash_word(first_word_of(first) + i, image_word(i));
    if (c.planted >= 0) set_flash_word(first_word_of(c.planted) + c.planted_word, 0x0BAD);
    std::string img = image("img.bin", image_bytes(true, c.address, c.length, c.length / 2));
    ASSERT_EQ(run("7" + img + "\n0x"), -1);

    std::string want = std::string("\nDireccion inicio: ") + hex(c.address, "%08X") + "\nDireccion fin: " + c.end;
    for (int n : c.checked) {
        uint16_t first4[4], last4[4];
        for (uint32_t i = 0; i < 4; ++i) {
            first4[i] = flash_word(first_word_of(n) + i);
            last4[i] = flash_word(first_word_of(n + 1) - 4 + i);
        }
        want += test_line(n, first4, last4, n != c.planted);
    }
    want += "\n\n";
    EXPECT_EQ(between(con.output, "\nDireccion inicio: ", "\n0 -> Fin"), want);
    EXPECT_NE(con.output.find("\nVerificacion rapida de la flash \nNombre del fichero: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Images, QuickVerify,
    ::testing::Values(
        // A sector and a half: sector 2 only.
        VerifyCase{"SectorAndAHalf", 0xBFC20000, 0x18000, {2}, -1, 0, "BFC37FFF"},
        VerifyCase{"FirstWordsDiffer", 0xBFC20000, 0x20000, {2, 3}, 2, 1, "BFC3FFFF"},
        VerifyCase{"LastWordDiffers", 0xBFC20000, 0x20000, {2, 3}, 2, 0x7FFF, "BFC3FFFF"},
        // Shorter than a sector: the addresses and nothing else.
        VerifyCase{"LessThanASector", 0xBFC30000, 0xFFFE, {}, -1, 0, "BFC3FFFD"},
        // Twice the flash from sector 15: its range ends at sector 15.
        VerifyCase{"PastTheLastSector", 0xBFCF0000, 0x200000, {15}, -1, 0, "BFEEFFFF"}),
    [](const auto &info) { return std::string(info.param.name); });

// An address that starts no sector has no place to compare its data with:
// refused, the file closed, the menu back.
TEST_F(ImageSession, QuickVerifyRefusesAnAddressThatNamesNoSector) {
    std::string img = image("img.bin", image_bytes(true, 0xBFC30002, 0x10000, 0x8000));
    int descriptors = open_descriptors();
    ASSERT_EQ(run("7" + img + "\n0x"), -1);
    EXPECT_EQ(open_descriptors(), descriptors);
    std::string verify = between(con.output, "\nVerificacion rapida", "\n0 -> Fin");
    EXPECT_NE(verify.find("\nLa direccion BFC30002 no existe"), std::string::npos);
    EXPECT_EQ(verify.find("Direccion inicio"), std::string::npos);
    EXPECT_EQ(verify.find("Test s:"), std::string::npos);
}

// A file shorter than its header reads its missing bytes as 0: key 7 looks
// at the address first, so an empty file names address 00000000 and the
// menu comes back (key 3 calls the same file empty and stops; the README's
// troubleshooting table says both).
struct ShortFile {
    const char *name;
    Bytes contents;
    const char *address_line;
};

void PrintTo(const ShortFile &c, std::ostream *os) { *os << c.name; }

class QuickVerifyShortFile : public ImageSession, public ::testing::WithParamInterface<ShortFile> {};

TEST_P(QuickVerifyShortFile, NamesTheAddressItReadsAndKeepsTheMenu) {
    std::string img = image("img.bin", GetParam().contents);
    ASSERT_EQ(run("7" + img + "\n0x"), -1) << "the menu came back and key 0 ended it";
    std::string verify = between(con.output, "\nVerificacion rapida", "\n0 -> Fin");
    EXPECT_NE(verify.find(GetParam().address_line), std::string::npos) << verify;
    EXPECT_EQ(verify.find("vacio"), std::string::npos) << verify;
    EXPECT_EQ(con.output.find(PRESS_KEY), std::string::npos) << "the program does not stop";
}

INSTANTIATE_TEST_SUITE_P(Files, QuickVerifyShortFile,
                         ::testing::Values(ShortFile{"Empty", {}, "\nLa direccion 00000000 no existe"},
                                           ShortFile{"FiveBytes", Bytes{'Q', 'U', 'E', 'N', 0xBF},
                                                     "\nLa direccion BF000000 no existe"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct Refusal {
    const char *name;
    char key;
    bool exists;
    Bytes contents;
    const char *message; // %s: the name typed
};

void PrintTo(const Refusal &c, std::ostream *os) { *os << c.name; }

class ImageRefusal : public ImageSession, public ::testing::WithParamInterface<Refusal> {};

// An image the commands cannot use ends the program with status 1 after its
// message and a key, before anything is erased.
TEST_P(ImageRefusal, EndsTheProgramBeforeAnythingIsErased) {
    const Refusal c = GetParam();
    seed_flash();
    std::string path = c.exists ? image("img.bin", c.contents) : dir.file("missing.bin");
    EXPECT_EQ(run(std::string(1, c.key) + path + "\nk"), 1);
    char message[256];
    std::snprintf(message, sizeof message, c.message, path.c_str());
    std::string tail = std::string(message) + PRESS_KEY;
    ASSERT_GE(con.output.size(), tail.size());
    EXPECT_EQ(con.output.substr(con.output.size() - tail.size()), tail);
    EXPECT_EQ(con.position, con.input.size()) << "the key after the message was read";
    EXPECT_EQ(count_of(con.output, "Borrando"), 0u);
    for (uint32_t w = 0; w < FLASH_WORDS; ++w) ASSERT_EQ(flash_word(w), former_word(w)) << hex(w);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImageRefusal,
    ::testing::Values(
        Refusal{"ProgramMissing", '3', false, {}, "\nError, imposible abrir el fichero binario: %s\n\n"},
        Refusal{"ProgramEmpty", '3', true, image_bytes(true, 0xBFC30000, 0, 0x10),
                "\nError, fichero %s vacio\n\n"},
        Refusal{"ProgramTooLarge", '3', true, image_bytes(true, 0xBFC00000, 0x200002, 0x10),
                "\nError, fichero %s demasiado grande\n\n"},
        // Half of the promised data: a truncated copy.
        Refusal{"ProgramTruncated", '3', true, image_bytes(true, 0xBFC30000, 0x20000, 0x8000),
                "\nError, fichero %s incompleto\n\n"},
        Refusal{"ProgramOneWordShort", '3', true, image_bytes(true, 0xBFC30000, 0x21, 0xF, true),
                "\nError, fichero %s incompleto\n\n"},
        // Shorter than the header: the missing bytes read as 0.
        Refusal{"ProgramFiveBytes", '3', true, Bytes{'Q', 'U', 'E', 'N', 0xBF}, "\nError, fichero %s vacio\n\n"},
        Refusal{"ProgramTenBytes", '3', true, Bytes{'Q', 'U', 'E', 'N', 0xBF, 0xC3, 0, 0, 0, 1},
                "\nError, fichero %s incompleto\n\n"},
        Refusal{"VerifyMissing", '7', false, {}, "\nError, imposible abrir el fichero binario: firmware.bin\n"},
        Refusal{"VerifyEmpty", '7', true, image_bytes(true, 0xBFC30000, 0, 0x10),
                "\nError, el fichero firmware.bin esta vacio\n"},
        Refusal{"VerifyTooLarge", '7', true, image_bytes(true, 0xBFC00000, 0x200002, 0x10),
                "\nError, el fichero firmware.bin es demasiado grande\n"},
        Refusal{"VerifyTruncated", '7', true, image_bytes(true, 0xBFC30000, 0x20000, 0x8000),
                "\nError, el fichero firmware.bin esta incompleto\n"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
