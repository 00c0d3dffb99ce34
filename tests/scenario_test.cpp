// One session of each menu key, as a user has it at a real terminal: the
// flashbox binary on a pseudo-terminal against the simulated receiver, the
// whole screen compared with the transcript that the tool's texts make up,
// and the flash file and image files checked afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/terminal_session.h"

namespace {

using namespace terminal_session;

constexpr uint32_t SECTOR_3 = 0x18000; // first word of sector 3

std::string words_text(const std::vector<uint16_t> &words) {
    std::string s;
    for (uint16_t w : words) s += format("%04X ", w);
    return s;
}

std::string spot_line(int n, const std::vector<uint16_t> &first, const std::vector<uint16_t> &last, bool ok) {
    return format("\rTest s:%2d d:%05X Ini:", n, 0xBFC00000u + n * 0x10000u) + words_text(first) + "Fin:" +
           words_text(last) + (ok ? " ok\n" : " error\n");
}

std::vector<uint16_t> former_words(uint32_t from, uint32_t count) {
    std::vector<uint16_t> w;
    for (uint32_t i = 0; i < count; ++i) w.push_back(former_word(from + i));
    return w;
}

const std::string SECONDS = std::string(2, ANY_DIGIT);

class Scenario : public TerminalScenario {
  protected:
    // Key "0" after the command's own text, one more key, and the whole
    // screen compared.
    void end_and_compare(const std::string &expected_after_menu) {
        s.key_after(MENU, '0');
        s.key_after(FAREWELL, 'x');
        EXPECT_EQ(s.finish(), 0);
        expect_screen(BANNER + MENU + expected_after_menu + MENU + FAREWELL);
        EXPECT_TRUE(s.terminal_restored());
    }

    // Every flash word as before but for those that changed says.
    void expect_flash(uint16_t (*now)(uint32_t)) {
        Bytes file = file_bytes(s.flash);
        ASSERT_EQ(file.size(), 2u * FLASH_WORDS);
        int wrong = 0;
        for (uint32_t w = 0; w < FLASH_WORDS; ++w)
            if (word_at(file, w) != now(w) && ++wrong <= 5)
                ADD_FAILURE() << format("flash word %05X holds %04X, not %04X", w, word_at(file, w), now(w));
        EXPECT_EQ(wrong, 0);
    }
};

struct LineLoop {
    const char *option;
    int looped; // 0 TMS, 1 TCK, 2 TDI, 3 TRST
};

class CableLineScenario : public Scenario, public ::testing::WithParamInterface<LineLoop> {};

// Each line looped to TDO in turn: that line passes; every other one fails
// its low check, since TDO then follows the looped line, which stands high.
TEST_P(CableLineScenario, Key1ShowsTheLoopedLineOkAndTheOthersNot) {
    const char *prompts[] = {"Conecta TMS a DTO y presiona una tecla\n", "Conecta TCK a DTO y presiona una tecla\n",
                             "Conecta TDI a DTO y presiona una tecla\n", "Conecta TRST a DTO y presiona una tecla\n"};
    const char *ok[] = {"TMS : ok\n", "TCK : ok\n", "TDI : ok\n", "TRST: ok\n"};
    const char *low_failed[] = {"TMS : non ok\n", "TCK : no ok\n", "TDI : no ok\n", "TRST: no ok\n"};
    s.start(GetParam().option);
    s.key_after(BANNER + MENU, '1');
    std::string expected = "\nTest de la interface\n";
    for (int line = 0; line < 4; ++line) {
        s.key_after(prompts[line], 'x');
        expected += prompts[line];
        expected += line == GetParam().looped ? ok[line] : low_failed[line];
    }
    end_and_compare(expected);
    expect_flash(former_word);
}

INSTANTIATE_TEST_SUITE_P(Lines, CableLineScenario,
                         ::testing::Values(LineLoop{"loop=TMS", 0}, LineLoop{"loop=TCK", 1}, LineLoop{"loop=TDI", 2},
                                           LineLoop{"loop=TRST", 3}),
                         [](const auto &info) { return std::string(info.param.option + 5); });

TEST_F(Scenario, Key2FindsTheQueryAnswer) {
    s.start();
    s.key_after(BANNER + MENU, '2');
    end_and_compare(IDENT_OK + "Lectura QRY: OK\n");
    expect_flash(former_word);
}

// A name with a blank, one unconfirmed pass, then 16 words into sector 3.
TEST_F(Scenario, Key3ProgramsTheImageIntoItsSector) {
    const std::string name = "nuevo firmware.bin";
    const std::vector<uint16_t> words = image_words(16);
    write_bytes(s.file(name), image_bytes(0xBFC30000, 0x20, words));
    s.start();
    s.key_after(BANNER + MENU, '3');
    const std::string pass = "\nNombre del fichero: " + name + "\n" + IDENT_OK +
                             "\nDireccion: BFC30000  Longitud: 20" + "\nTodo ok ? [s/n]: ";
    s.line_after("\nEscritura de la flash\nNombre del fichero: ", name);
    s.key_after("\nTodo ok ? [s/n]: ", 'n');
    s.line_after("\nNombre del fichero: ", name);
    s.key_after("\nTodo ok ? [s/n]: ", 's');

    std::string expected = "\nEscritura de la flash" + pass + pass + "\n\n";
    expected += "Borrando el sector:   3 direccion: BFC30000 ok\n";
    for (uint32_t i = 1; i <= 16; ++i) expected += format("Programando el sector:  3 direccion: %05X \r", 0xBFC30000 + 2 * i);
    expected += "Programando el sector:  3 direccion: BFC3001F ok\n";
    // The last four words of the sector are past the file's end: erased.
    expected += spot_line(3, {words[0], words[1], words[2], words[3]}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, true);
    expected += "\nTiempo de carga   0 minutos et " + SECONDS + " segundos\nTerminado\n";
    end_and_compare(expected);
    expect_flash([](uint32_t w) -> uint16_t {
        if (w < SECTOR_3 || w >= SECTOR_3 + SECTOR_WORDS) return former_word(w);
        return w < SECTOR_3 + 16 ? image_word(w - SECTOR_3) : 0xFFFF;
    });
}

// An address inside a sector is refused and asked again; then 16 words.
TEST_F(Scenario, Key4ReadsSixteenWordsIntoANewImage) {
    s.start();
    s.key_after(BANNER + MENU, '4');
    s.line_after("\nDireccion de flash [hex]: ", "bfc30002");
    s.line_after("\nDireccion de flash [hex]: ", "bfc30000");
    s.line_after("Longitud de Data word [hex]: ", "20");
    s.line_after("Nombre del fichero: ", "copia.bin");
    s.key_after("\nTodo ok ? [s/n]: ", 's');

    std::string expected = IDENT_OK + "\nLectura de la flash" + "\nDireccion de flash [hex]: bfc30002\n" +
                           "\nLa direccion BFC30002 no existe" + "\nDireccion de flash [hex]: bfc30000\n" +
                           "Longitud de Data word [hex]: 20\n" + "Nombre del fichero: copia.bin\n" +
                           "\nDireccion: BFC30000  Longitud: 20  Fichero: copia.bin" + "\nTodo ok ? [s/n]: " + "\n\n";
    for (uint32_t i = 1; i <= 16; ++i) expected += format("Leyendo direccion: %04X \r", 0xBFC30000 + 2 * i);
    expected += "\nFin de lectura\n\n\nTiempo de lectura   0 minutos y " + SECONDS + " segundos\n\n";
    end_and_compare(expected);
    EXPECT_EQ(file_bytes(s.file("copia.bin")), image_bytes(0xBFC30000, 0x20, former_words(SECTOR_3, 16)));
    expect_flash(former_word);
}

TEST_F(Scenario, Key5ErasesTheSectorNamed) {
    s.start();
    s.key_after(BANNER + MENU, '5');
    s.line_after("\nNumero del sector de 0 a 15 : ", "7");
    end_and_compare(IDENT_OK + "\n\nBorrar un sector de la flash\nNumero del sector de 0 a 15 : 7\n\n" +
                    "Borrando el sector:   7 direccion: BFC70000 ok\n\n\n");
    expect_flash([](uint32_t w) -> uint16_t { return (w >> 15) == 7 ? 0xFFFF : former_word(w); });
}

TEST_F(Scenario, Key6ShowsEverySectorsEnds) {
    s.start();
    s.key_after(BANNER + MENU, '6');
    std::string expected = IDENT_OK;
    for (uint32_t n = 0; n < 16; ++n) {
        uint32_t first = n * SECTOR_WORDS, last = first + SECTOR_WORDS - 1;
        expected += format("\ns:%2u a:%05X d:", n, 0xBFC00000u + n * 0x10000u) +
                    words_text(former_words(first, 4)) + "f:" + words_text(former_words(last - 3, 4));
    }
    end_and_compare(expected + "\n\n");
    expect_flash(former_word);
}

// Two sectors of image: the first agrees with the flash, the second differs
// in its very last word, which only the spot check's "Fin" part compares.
TEST_F(Scenario, Key7ComparesEachWholeSector) {
    std::vector<uint16_t> words = former_words(SECTOR_3, 2 * SECTOR_WORDS);
    words.back() ^= 0x0100;
    write_bytes(s.file("copia.bin"), image_bytes(0xBFC30000, 0x20000, words));
    s.start();
    s.key_after(BANNER + MENU, '7');
    s.line_after("\nNombre del fichero: ", "copia.bin");
    std::string expected = "\nVerificacion rapida de la flash \nNombre del fichero: copia.bin\n" + IDENT_OK +
                           "\nDireccion inicio: BFC30000\nDireccion fin: BFC4FFFF";
    for (int n = 3; n <= 4; ++n) {
        uint32_t first = uint32_t(n) * SECTOR_WORDS, last = first + SECTOR_WORDS - 1;
        expected += spot_line(n, former_words(first, 4), former_words(last - 3, 4), n == 3);
    }
    end_and_compare(expected + "\n\n");
    expect_flash(former_word);
}

} // namespace
