// What a bench throws at the tool, at a real terminal: a target that does
// not answer or is another chip, a flash that is not there, a folder given
// as an image, names of every length, binary junk typed at every prompt.
// Each case shows its message, and the flash keeps what it held.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/terminal_session.h"

namespace {

using namespace terminal_session;

constexpr uint32_t SECTOR_3 = 0x18000;

// The identification text: version, part number, manufacturer, the constant 1.
std::string query_failed(const char *word) {
    return format("Error de lectura de flash Q: %s\nError de lectura de flash R: %s\nError de lectura de flash Y: %s\n",
                  word, word, word);
}

class Fault : public TerminalScenario {
  protected:
    bool screen_has(const std::string &text) const { return s.screen.find(on_terminal(text)) != std::string::npos; }

    // Back at the menu: key "0", one more key, status 0.
    void end_at_the_menu() {
        s.key_after(MENU, '0');
        s.key_after(FAREWELL, '\xff');
        EXPECT_EQ(s.finish(), 0);
    }

    // fatal_stop: its key, status 1.
    void end_at_the_fatal_stop() {
        s.key_after(FATAL_TAIL, '\xff');
        EXPECT_EQ(s.finish(), 1);
    }

    void expect_flash_kept() {
        EXPECT_TRUE(file_bytes(s.flash) == flash_bytes(former_word)) << "the flash changed";
    }
};

struct TargetFault {
    const char *name;
    const char *option;
    std::string ident;  // what the identification shows
    std::string query;  // what the query test shows
    bool query_passes;
};

void PrintTo(const TargetFault &c, std::ostream *os) { *os << c.name; }

class TargetFaults : public Fault, public ::testing::WithParamInterface<TargetFault> {};

// Key "2" with nothing behind the cable, no power, another chip, or a board
// whose flash does not answer.
TEST_P(TargetFaults, Key2SaysWhatTheCableSaw) {
    const TargetFault &c = GetParam();
    s.start(c.option);
    s.key_after(BANNER + MENU, '2');
    if (c.query_passes) {
        end_at_the_menu();
        expect_screen(BANNER + MENU + c.ident + c.query + MENU + FAREWELL);
    } else {
        end_at_the_fatal_stop();
        expect_screen(BANNER + MENU + c.ident + c.query + "\n\n" + FATAL_TAIL);
    }
    expect_flash_kept();
}

INSTANTIATE_TEST_SUITE_P(
    Cable, TargetFaults,
    ::testing::Values(
        // TDO pulled up: no target, or a target without power.
        TargetFault{"TdoStuckHigh", "tdo=high", ident_failed(0xFFFFFFFF), query_failed("FFFF"), false},
        TargetFault{"TdoStuckLow", "tdo=low", ident_failed(0x00000000), query_failed("0000"), false},
        // An ARM debug port where the L64108 should be: reported, and the
        // command goes on (this board's flash still answers).
        TargetFault{"AnotherChip", "idcode=0BA00477", ident_failed(0x0BA00477), "Lectura QRY: OK\n", true},
        // Nothing drives the data bus: it floats high.
        TargetFault{"NoFlash", "noflash", IDENT_OK, query_failed("FFFF"), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Fault, AFolderIsNoImageToProgram) {
    ASSERT_EQ(mkdir(s.file("carpeta").c_str(), 0755), 0);
    s.start();
    s.key_after(BANNER + MENU, '3');
    s.line_after("\nNombre del fichero: ", "carpeta");
    end_at_the_fatal_stop();
    expect_screen(BANNER + MENU + "\nEscritura de la flash\nNombre del fichero: carpeta\n" + IDENT_OK +
                  "\nError, imposible abrir el fichero binario: carpeta\n\n" + FATAL_TAIL);
    expect_flash_kept();
}

TEST_F(Fault, AFolderIsNoImageToVerify) {
    ASSERT_EQ(mkdir(s.file("carpeta").c_str(), 0755), 0);
    s.start();
    s.key_after(BANNER + MENU, '7');
    s.line_after("\nNombre del fichero: ", "carpeta");
    end_at_the_fatal_stop();
    expect_screen(BANNER + MENU + "\nVerificacion rapida de la flash \nNombre del fichero: carpeta\n" + IDENT_OK +
                  "\nError, imposible abrir el fichero binario: firmware.bin\n" + FATAL_TAIL);
    expect_flash_kept();
}

// The longest name that fits, for both directions: read into it, program from it.
TEST_F(Fault, ANameOf99CharactersIsTakenWhole) {
    const std::string name = std::string(95, 'n') + ".bin";
    s.start();
    s.key_after(BANNER + MENU, '4');
    s.line_after("\nDireccion de flash [hex]: ", "bfc30000");
    s.line_after("Longitud de Data word [hex]: ", "20");
    s.line_after("Nombre del fichero: ", name);
    s.key_after("\nDireccion: BFC30000  Longitud: 20  Fichero: " + name + "\nTodo ok ? [s/n]: ", 's');
    s.key_after(MENU, '3');
    s.line_after("\nNombre del fichero: ", name);
    s.key_after("\nDireccion: BFC30000  Longitud: 20\nTodo ok ? [s/n]: ", 's');
    end_at_the_menu();
    EXPECT_TRUE(screen_has("\rTest s: 3 d:BFC30000 Ini:"));
    EXPECT_TRUE(screen_has(" ok\n\nTiempo de carga "));
    std::vector<uint16_t> words;
    for (uint32_t i = 0; i < 16; ++i) words.push_back(former_word(SECTOR_3 + i));
    EXPECT_EQ(file_bytes(s.file(name)), image_bytes(0xBFC30000, 0x20, words));
    // Programmed back over an erased sector: the 16 words, then erased flash.
    Bytes flash = file_bytes(s.flash);
    for (uint32_t w = 0; w < FLASH_WORDS; ++w) {
        uint16_t expected = w < SECTOR_3 || w >= SECTOR_3 + SECTOR_WORDS ? former_word(w)
                            : w < SECTOR_3 + 16                            ? former_word(w)
                                                                           : 0xFFFF;
        ASSERT_EQ(word_at(flash, w), expected) << format("word %05X", w);
    }
}

// Refused whole, never cut to 99 characters; the next line is the name.
TEST_F(Fault, ANameOf200CharactersIsRefusedAndAskedAgain) {
    const std::string name(200, 'l');
    s.start();
    s.key_after(BANNER + MENU, '4');
    s.line_after("\nDireccion de flash [hex]: ", "bfc30000");
    s.line_after("Longitud de Data word [hex]: ", "20");
    s.line_after("Nombre del fichero: ", name);
    s.line_after(name + "\n\nError, linea demasiado larga, maximo 99 caracteres\n", "corto.bin");
    s.key_after("\nDireccion: BFC30000  Longitud: 20  Fichero: corto.bin\nTodo ok ? [s/n]: ", 's');
    end_at_the_menu();
    EXPECT_EQ(s.folder_entries(), (std::vector<std::string>{"corto.bin", "flash.bin"}));
    expect_flash_kept();
}

// Junk as a terminal passes it on: high bytes, control codes the line
// discipline leaves alone, escape sequences known and unknown, format
// directives and a slash. No hexadecimal digit comes first.
const std::string JUNK_LINE = "\x80\xff\xfe\x01\x02\x07\x0e\x1b[99~\x1bOZ%s%n%x\t\xc3\xa9 /..";
// At the menu: no digit, so that no command runs.
const std::string JUNK_KEYS = "\x80\xff\xfe\x01\x02\x07\x0e\x1b[99~\x1bOZ\x1b[A%s\t\xc3\xa9 q";

TEST_F(Fault, JunkAtTheMenuOnlyBringsTheMenuBack) {
    s.start();
    s.keys_after(BANNER + MENU, JUNK_KEYS + "0");
    s.key_after(FAREWELL, '\xff');
    EXPECT_EQ(s.finish(), 0);
    std::string menus = on_terminal(MENU);
    std::string shown = s.screen.substr(on_terminal(BANNER).size());
    size_t copies = 0;
    while (shown.compare(0, menus.size(), menus) == 0) {
        shown.erase(0, menus.size());
        ++copies;
    }
    EXPECT_EQ(shown, on_terminal(FAREWELL)) << "only menus between the banner and the end";
    EXPECT_GE(copies, 10u);
    expect_flash_kept();
}

TEST_F(Fault, JunkKeysAtTheLineTestPrompts) {
    s.start();
    s.key_after(BANNER + MENU, '1');
    s.key_after("Conecta TMS a DTO y presiona una tecla\n", '\xff');
    s.key_after("Conecta TCK a DTO y presiona una tecla\n", '\x01');
    s.key_after("Conecta TDI a DTO y presiona una tecla\n", '\x80');
    s.key_after("Conecta TRST a DTO y presiona una tecla\n", '\x1b');
    end_at_the_menu();
    // No line looped back: TDO reads the cable's pull-up throughout.
    expect_screen(BANNER + MENU + "\nTest de la interface\n" + "Conecta TMS a DTO y presiona una tecla\nTMS : non ok\n" +
                  "Conecta TCK a DTO y presiona una tecla\nTCK : no ok\n" +
                  "Conecta TDI a DTO y presiona una tecla\nTDI : no ok\n" +
                  "Conecta TRST a DTO y presiona una tecla\nTRST: no ok\n" + MENU + FAREWELL);
    expect_flash_kept();
}

TEST_F(Fault, JunkAsTheImageToProgram) {
    s.start();
    s.key_after(BANNER + MENU, '3');
    s.line_after("\nNombre del fichero: ", JUNK_LINE);
    ASSERT_TRUE(s.await("\nError, imposible abrir el fichero binario: " + JUNK_LINE + "\n\n" + FATAL_TAIL));
    s.type("\xff");
    EXPECT_EQ(s.finish(), 1);
    expect_flash_kept();
}

// A junk key is "no", and the dialogue asks for the name again.
TEST_F(Fault, JunkKeyAtTheProgrammingConfirmation) {
    write_bytes(s.file("img.bin"), image_bytes(0xBFC30000, 0x20, image_words(16)));
    s.start();
    s.key_after(BANNER + MENU, '3');
    s.line_after("\nNombre del fichero: ", "img.bin");
    s.key_after("\nTodo ok ? [s/n]: ", '\xfe');
    s.line_after("\nNombre del fichero: ", "img.bin");
    s.key_after("\nTodo ok ? [s/n]: ", 'S');
    end_at_the_menu();
    EXPECT_TRUE(screen_has("\nTerminado\n"));
    Bytes flash = file_bytes(s.flash);
    EXPECT_EQ(word_at(flash, SECTOR_3 + 15), image_word(15));
}

TEST_F(Fault, JunkAtEveryPromptOfTheRead) {
    s.start();
    s.key_after(BANNER + MENU, '4');
    s.line_after("\nDireccion de flash [hex]: ", JUNK_LINE);
    s.line_after("\nLa direccion 00000000 no existe\nDireccion de flash [hex]: ", "bfc30000");
    s.line_after("Longitud de Data word [hex]: ", JUNK_LINE); // no number: one whole sector
    s.line_after("Nombre del fichero: ", JUNK_LINE);
    s.key_after("\nDireccion: BFC30000  Longitud: 10000  Fichero: " + JUNK_LINE + "\nTodo ok ? [s/n]: ", '\x80');
    s.line_after("\nDireccion de flash [hex]: ", "bfc30000");
    s.line_after("Longitud de Data word [hex]: ", "2");
    s.line_after("Nombre del fichero: ", JUNK_LINE);
    s.key_after("\nTodo ok ? [s/n]: ", 's');
    end_at_the_menu();
    // A name through a folder that does not exist cannot be created.
    EXPECT_TRUE(screen_has("\nTodo ok ? [s/n]: \n\n\nError, imposible crear el fichero: " + JUNK_LINE + MENU));
    EXPECT_EQ(s.folder_entries(), std::vector<std::string>{"flash.bin"});
    expect_flash_kept();
}

TEST_F(Fault, JunkAsTheSectorToErase) {
    s.start();
    s.key_after(BANNER + MENU, '5');
    s.line_after("\nNumero del sector de 0 a 15 : ", JUNK_LINE);
    end_at_the_menu();
    EXPECT_TRUE(screen_has("\nDebes introducir un sector entre 0 y 15\n\n" + MENU));
    expect_flash_kept();
}

TEST_F(Fault, JunkAsTheImageToVerify) {
    s.start();
    s.key_after(BANNER + MENU, '7');
    s.line_after("\nNombre del fichero: ", JUNK_LINE);
    end_at_the_fatal_stop();
    EXPECT_TRUE(screen_has("\nError, imposible abrir el fichero binario: firmware.bin\n" + FATAL_TAIL));
    expect_flash_kept();
}

// Ctrl-D on an empty line is the end of the input at a terminal.
TEST_F(Fault, EndOfInputTypedAtANamePrompt) {
    s.start();
    s.key_after(BANNER + MENU, '7');
    ASSERT_TRUE(s.await("\nNombre del fichero: "));
    ASSERT_TRUE(wait_until([&] { return !in_key_mode(s.pty.settings()); }));
    s.type("\x04");
    EXPECT_EQ(s.finish(), 1);
    expect_screen(BANNER + MENU + "\nVerificacion rapida de la flash \nNombre del fichero: " + CONSOLE_LOST);
    EXPECT_TRUE(s.terminal_restored());
    expect_flash_kept();
}

} // namespace
