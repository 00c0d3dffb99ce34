// The prompts whose answers change the flash (the sector of key 5, the file
// name and the confirmation of key 3) take nothing typed before they
// appeared: keys typed while a long command ran, or in one burst ahead of
// the question, must not erase or program anything. The test types them at
// a real terminal and answers each prompt only once it is shown.
#include <gtest/gtest.h>

#include <string>

#include "tests/terminal_session.h"

namespace {

using namespace terminal_session;

const std::string NAME_PROMPT = "\nNombre del fichero: ";
const std::string CONFIRM = "\nTodo ok ? [s/n]: ";
const std::string SECTOR_PROMPT = "\nNumero del sector de 0 a 15 : ";
const std::string SECTOR_REFUSED = "\nDebes introducir un sector entre 0 y 15\n\n";
const std::string DONE = "\nTerminado\n";
// The terminal's flow control (IXON, on by default): output stops at Ctrl-S
// and goes on at Ctrl-Q, and a program writing to it waits meanwhile.
const std::string XOFF = "\x13";
const std::string XON = "\x11";

class FlashPromptTypedAhead : public TerminalScenario {
  protected:
    bool screen_shows(const std::string &text) { return s.shows(text, 240000); }

    // The count image words from sector n's first word on, erased words up
    // to the end of the sector they end in, the rest of the flash its former
    // words.
    void expect_flash(int n, uint32_t count) {
        Bytes flash = file_bytes(s.flash);
        ASSERT_EQ(flash.size(), 2u * FLASH_WORDS);
        int wrong = 0;
        const uint32_t first = uint32_t(n) * SECTOR_WORDS;
        const uint32_t erased_end = first + (count + SECTOR_WORDS - 1) / SECTOR_WORDS * SECTOR_WORDS;
        for (uint32_t w = 0; w < FLASH_WORDS; ++w) {
            uint16_t expected = w >= first && w < first + count ? image_word(w - first) : former_word(w);
            if (w >= first + count && w < erased_end) expected = 0xFFFF;
            if (word_at(flash, w) != expected && ++wrong <= 5)
                ADD_FAILURE() << format("flash word %05X holds %04X, not %04X", w, word_at(flash, w), expected);
        }
        EXPECT_EQ(wrong, 0);
    }

    void end_session(const std::string &before_menu) {
        s.key_after(before_menu + MENU, '0');
        s.key_after(FAREWELL, 'x');
        EXPECT_EQ(s.finish(), 0);
        EXPECT_TRUE(s.terminal_restored());
    }
};

// "5", "0", Enter typed while key 3 programs: the "5" is a menu key once the
// programming ends, but the sector prompt it brings drops the "0" line
// instead of erasing the boot sector with it.
TEST_F(FlashPromptTypedAhead, SectorTypedDuringProgrammingErasesNothing) {
    constexpr uint32_t WORDS = 12 * SECTOR_WORDS;
    write_bytes(s.file("img.bin"), image_bytes(0xBFC30000, 2 * WORDS, image_words(WORDS)));
    s.start();
    s.key_after(BANNER + MENU, '3');
    s.line_after(NAME_PROMPT, "img.bin");
    // Ctrl-S with the "s" holds the screen, as a user pausing it does: the
    // programming stops at its next line of output and cannot end before
    // Ctrl-Q, however late the keys come on a loaded machine. Typed into a
    // running programming instead, the echo competes with a progress line
    // per word for the terminal's full output buffer and may come out in
    // pieces between them; at Ctrl-Q the buffer is nearly empty.
    s.keys_after(CONFIRM, "s" + XOFF);
    ASSERT_TRUE(wait_until([&] { return !in_key_mode(s.pty.settings()); }));
    s.type("50\n");
    s.poll_screen(0);
    ASSERT_EQ(s.screen.find(on_terminal(DONE)), std::string::npos) << "the programming is held";
    s.type(XON);
    ASSERT_TRUE(screen_shows(on_terminal(DONE)));
    // The terminal echoed them before the end: they came while the
    // programming ran, in the terminal's line mode, not at a read of the menu.
    const size_t echo = s.screen.find("50\r\n");
    ASSERT_NE(echo, std::string::npos) << "the keys were typed during the programming";
    ASSERT_LT(echo, s.screen.find(on_terminal(DONE)));

    s.line_after(SECTOR_PROMPT, "16");
    end_session(SECTOR_REFUSED);
    EXPECT_EQ(s.screen.find("Borrando el sector:   0"), std::string::npos);
    expect_flash(3, WORDS);
}

// Menu key "3" and a file name typed in one burst at the menu: the key runs
// the programming, whose name prompt drops the name typed before it.
TEST_F(FlashPromptTypedAhead, NameTypedBeforeItsPromptIsDropped) {
    write_bytes(s.file("a.bin"), image_bytes(0xBFC50000, 0x20, image_words(16)));
    write_bytes(s.file("b.bin"), image_bytes(0xBFC60000, 0x20, image_words(16)));
    s.start();
    s.keys_after(BANNER + MENU, "3a.bin\n");
    s.line_after(NAME_PROMPT, "b.bin");
    s.key_after(CONFIRM, 's');
    end_session(DONE);
    EXPECT_NE(s.screen.find("Direccion: BFC60000"), std::string::npos);
    EXPECT_EQ(s.screen.find("Direccion: BFC50000"), std::string::npos);
    expect_flash(6, 16);
}

// A name and "s" typed in one burst at the name prompt: the line is the
// name, and the confirmation drops the "s" that came before it was asked.
TEST_F(FlashPromptTypedAhead, YesTypedBeforeTheQuestionIsDropped) {
    write_bytes(s.file("img.bin"), image_bytes(0xBFC50000, 0x20, image_words(16)));
    s.start();
    s.key_after(BANNER + MENU, '3');
    ASSERT_TRUE(s.await(NAME_PROMPT));
    ASSERT_TRUE(wait_until([&] { return !in_key_mode(s.pty.settings()); }));
    s.type("img.bin\ns");
    s.key_after(CONFIRM, 'n'); // the question waits for an answer typed after it
    s.line_after(NAME_PROMPT, "img.bin");
    s.key_after(CONFIRM, 's');
    end_session(DONE);
    expect_flash(5, 16);
}

} // namespace
