// Ctrl-C, SIGTERM and a terminal that goes away in the middle of a sector,
// while programming and while reading: the program ends with 128 + the
// signal, the terminal is given back, and the simulated flash file is
// written back whole, holding what was programmed up to then, with no
// temporary file left beside it. Every other signal that would kill the
// program ends it the same way.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/terminal_session.h"

namespace {

using namespace terminal_session;

constexpr uint32_t SECTOR_3 = 0x18000;

enum class Run { programming, reading };

struct Interruption {
    int signal;
    Run run;
    const char *name;
    bool over_a_copy = false; // the read's file name holds an earlier copy
};

// The earlier copy a read may be given the name of.
Bytes earlier_copy() { return image_bytes(0xBFC50000, 0x20, image_words(16)); }

class SignalScenario : public ::testing::TestWithParam<Interruption> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(s.dir.ok());
        write_bytes(s.flash, flash_bytes(former_word));
    }

    // Starts a run of a whole sector and waits until it is well inside it.
    void start_run() {
        s.start();
        if (GetParam().run == Run::programming) {
            write_bytes(s.file("img.bin"), image_bytes(0xBFC30000, 0x10000, image_words(SECTOR_WORDS)));
            s.key_after(BANNER + MENU, '3');
            s.line_after("\nNombre del fichero: ", "img.bin");
            s.key_after("\nTodo ok ? [s/n]: ", 's');
            ASSERT_TRUE(screen_shows("Programando el sector:  3 direccion: BFC31000 \r"));
        } else {
            if (GetParam().over_a_copy) write_bytes(s.file("copia.bin"), earlier_copy());
            s.key_after(BANNER + MENU, '4');
            s.line_after("\nDireccion de flash [hex]: ", "bfc30000");
            s.line_after("Longitud de Data word [hex]: ", ""); // one whole sector
            s.line_after("Nombre del fichero: ", "copia.bin");
            s.key_after("\nTodo ok ? [s/n]: ", 's');
            ASSERT_TRUE(screen_shows("Leyendo direccion: BFC31000 \r"));
        }
    }

    bool screen_shows(const std::string &text) { return s.shows(text, 240000); }

    void interrupt() {
        switch (GetParam().signal) {
        case SIGINT: s.type("\x03"); break; // Ctrl-C at the terminal
        case SIGTERM: kill(s.pid, SIGTERM); break;
        case SIGHUP: s.pty.close_master(); break; // the terminal window closed
        }
    }

    // Words of sector 3 the screen says were sent to the flash: all but the
    // last progress line's word, which may have been under way.
    uint32_t words_surely_programmed() const {
        const std::string mark = "Programando el sector:  3 direccion: ";
        size_t at = s.screen.rfind(mark);
        if (at == std::string::npos) return 0;
        uint32_t past = uint32_t(std::strtoul(s.screen.c_str() + at + mark.size(), nullptr, 16));
        return (past - 0xBFC30000u) / 2 - 1;
    }

    TerminalSession s;
};

TEST_P(SignalScenario, EndsWithTheFlashFileWholeAndNothingLeftBehind) {
    start_run();
    interrupt();
    EXPECT_EQ(s.finish(), 128 + GetParam().signal);
    if (GetParam().signal != SIGHUP) {
        EXPECT_TRUE(s.terminal_restored());
        // Standard error, on the same terminal, names the sector left half
        // programmed as the last thing shown; a read leaves the flash as it
        // was and says nothing.
        const std::string stop_line = on_terminal(
            format("flashbox: interrumpido por la senal %d; el sector 3 ha quedado a medio programar\n",
                   GetParam().signal));
        if (GetParam().run == Run::programming) {
            EXPECT_TRUE(s.screen.size() >= stop_line.size() &&
                        s.screen.compare(s.screen.size() - stop_line.size(), stop_line.size(), stop_line) == 0)
                << "the screen ends with the stop line; it shows:\n"
                << s.screen.substr(s.screen.size() > 300 ? s.screen.size() - 300 : 0);
        } else {
            EXPECT_EQ(s.screen.find("interrumpido"), std::string::npos);
        }
    }

    Bytes flash = file_bytes(s.flash);
    ASSERT_EQ(flash.size(), 2u * FLASH_WORDS) << "the flash file is whole";
    for (uint32_t w = 0; w < FLASH_WORDS; ++w) {
        if (GetParam().run == Run::programming && w >= SECTOR_3 && w < SECTOR_3 + SECTOR_WORDS) continue;
        ASSERT_EQ(word_at(flash, w), former_word(w)) << format("word %05X, outside the sector being programmed", w);
    }
    if (GetParam().run == Run::programming) {
        // The sector holds the image up to some word and is erased past it.
        uint32_t programmed = 0;
        while (programmed < SECTOR_WORDS && word_at(flash, SECTOR_3 + programmed) == image_word(programmed))
            ++programmed;
        EXPECT_GE(programmed, words_surely_programmed());
        for (uint32_t i = programmed + 1; i < SECTOR_WORDS; ++i)
            ASSERT_EQ(word_at(flash, SECTOR_3 + i), 0xFFFF) << format("sector 3 word %04X", i);
    }

    // An interrupted read takes its incomplete copy with it: a header that
    // promises more than follows is no image. An earlier copy of that name
    // stays as it was.
    std::vector<std::string> expected = {"flash.bin"};
    if (GetParam().run == Run::programming) expected.push_back("img.bin");
    if (GetParam().over_a_copy) {
        expected.insert(expected.begin(), "copia.bin");
        EXPECT_TRUE(file_bytes(s.file("copia.bin")) == earlier_copy()) << "the earlier copy is intact";
    }
    EXPECT_EQ(s.folder_entries(), expected) << "no temporary file beside the flash file";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalScenario,
                         ::testing::Values(Interruption{SIGINT, Run::programming, "CtrlCWhileProgramming"},
                                           Interruption{SIGTERM, Run::programming, "SigtermWhileProgramming"},
                                           Interruption{SIGHUP, Run::programming, "HangUpWhileProgramming"},
                                           Interruption{SIGINT, Run::reading, "CtrlCWhileReading"},
                                           Interruption{SIGTERM, Run::reading, "SigtermWhileReading"},
                                           Interruption{SIGHUP, Run::reading, "HangUpWhileReading"},
                                           Interruption{SIGINT, Run::reading, "CtrlCWhileReadingOverACopy", true},
                                           Interruption{SIGTERM, Run::reading, "SigtermWhileReadingOverACopy", true},
                                           Interruption{SIGHUP, Run::reading, "HangUpWhileReadingOverACopy", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A signal while a key is being read: the terminal leaves key mode.
TEST(SignalAtAQuestion, SigtermAtTheConfirmationGivesTheTerminalBack) {
    TerminalSession s;
    write_bytes(s.file("img.bin"), image_bytes(0xBFC30000, 0x20, image_words(16)));
    s.start();
    s.key_after(BANNER + MENU, '3');
    s.line_after("\nNombre del fichero: ", "img.bin");
    ASSERT_TRUE(s.await("\nTodo ok ? [s/n]: "));
    ASSERT_TRUE(wait_until([&] { return in_key_mode(s.pty.settings()); }));
    kill(s.pid, SIGTERM);
    EXPECT_EQ(s.finish(), 128 + SIGTERM);
    EXPECT_TRUE(s.terminal_restored());
    EXPECT_EQ(s.screen.find("interrumpido"), std::string::npos) << "no sector to name";
    EXPECT_EQ(file_bytes(s.flash), Bytes(2 * size_t(FLASH_WORDS), 0xFF)) << "nothing was erased";
    EXPECT_EQ(s.folder_entries(), (std::vector<std::string>{"flash.bin", "img.bin"}));
}

// Once key 3 has programmed every sector, no sector is left half done: a
// Ctrl-C at the menu afterwards names none.
TEST(SignalAfterProgramming, CtrlCAtTheMenuNamesNoSector) {
    TerminalSession s;
    write_bytes(s.file("img.bin"), image_bytes(0xBFC30000, 0x20, image_words(16)));
    s.start();
    s.key_after(BANNER + MENU, '3');
    s.line_after("\nNombre del fichero: ", "img.bin");
    s.key_after("\nTodo ok ? [s/n]: ", 's');
    ASSERT_TRUE(s.await("\nTerminado\n" + MENU));
    ASSERT_TRUE(s.pty.waits_for_a_key());
    s.type("\x03");
    EXPECT_EQ(s.finish(), 128 + SIGINT);
    EXPECT_TRUE(s.terminal_restored());
    EXPECT_EQ(s.screen.find("interrumpido"), std::string::npos) << s.screen;
}

// Every other signal whose default would kill the program, at the menu
// after an erase: the same end as Ctrl-C, the terminal given back and the
// erased sector in the flash file.
struct OtherEndingSignal {
    const char *name;
    int signal;
    const char *typed; // sent through the terminal instead of kill(), when set
};

void PrintTo(const OtherEndingSignal &e, std::ostream *os) { *os << e.name; }

class SignalAtTheMenu : public ::testing::TestWithParam<OtherEndingSignal> {};

TEST_P(SignalAtTheMenu, EndsLikeCtrlC) {
    TerminalSession s;
    ASSERT_TRUE(s.dir.ok());
    write_bytes(s.flash, flash_bytes(former_word));
    s.start();
    s.key_after(BANNER + MENU, '5');
    s.line_after("\nNumero del sector de 0 a 15 : ", "7");
    ASSERT_TRUE(s.await("Borrando el sector:   7 direccion: BFC70000 ok\n\n\n" + MENU));
    ASSERT_TRUE(s.pty.waits_for_a_key());
    if (GetParam().typed) s.type(GetParam().typed);
    else kill(s.pid, GetParam().signal);
    EXPECT_EQ(s.finish(), 128 + GetParam().signal);
    EXPECT_TRUE(s.terminal_restored());

    Bytes flash = file_bytes(s.flash);
    ASSERT_EQ(flash.size(), 2u * FLASH_WORDS) << "the flash file is whole";
    for (uint32_t w = 0; w < FLASH_WORDS; ++w)
        ASSERT_EQ(word_at(flash, w), (w >> 15) == 7 ? 0xFFFF : former_word(w)) << format("word %05X", w);
    EXPECT_EQ(s.folder_entries(), std::vector<std::string>{"flash.bin"}) << "no temporary file beside the flash file";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtTheMenu,
                         ::testing::Values(OtherEndingSignal{"CtrlBackslash", SIGQUIT, "\x1c"},
                                           OtherEndingSignal{"Sigusr1", SIGUSR1, nullptr},
                                           OtherEndingSignal{"Sigusr2", SIGUSR2, nullptr},
                                           OtherEndingSignal{"Sigalrm", SIGALRM, nullptr},
                                           OtherEndingSignal{"Sigvtalrm", SIGVTALRM, nullptr},
                                           OtherEndingSignal{"Sigxcpu", SIGXCPU, nullptr},
                                           OtherEndingSignal{"Sigxfsz", SIGXFSZ, nullptr},
                                           OtherEndingSignal{"Sigprof", SIGPROF, nullptr},
                                           OtherEndingSignal{"Sigpoll", SIGPOLL, nullptr},
                                           OtherEndingSignal{"Sigpwr", SIGPWR, nullptr},
                                           OtherEndingSignal{"FirstRealTimeSignal", SIGRTMIN, nullptr},
                                           OtherEndingSignal{"LastRealTimeSignal", SIGRTMAX, nullptr}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
