// Keys and lines typed ahead in one burst at a real terminal, the way a
// user who knows the menu types them: every byte goes, in the order typed,
// to the key or line read that comes for it. A byte read ahead for a line
// must not be lost to the next key, nor stick to the front of the next
// line (a "5" typed later would then erase sector 15). The sector prompt
// alone takes nothing typed before it appeared: its answer erases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/terminal_session.h"

namespace {

using namespace terminal_session;

const std::string SECTOR_PROMPT = "\nNumero del sector de 0 a 15 : ";

struct Burst {
    const char *name;
    bool after_key_5;  // typed at the sector prompt, in line mode, after menu key "5"
    const char *typed;     // in one write to the terminal
    const char *next_line; // typed afterwards at the next sector prompt, then menu key "0"; or none
    std::vector<int> erased;
};

void PrintTo(const Burst &b, std::ostream *os) { *os << b.name; }

class TypedAhead : public TerminalScenario, public ::testing::WithParamInterface<Burst> {};

TEST_P(TypedAhead, ErasesExactlyTheSectorsTyped) {
    s.start();
    if (GetParam().after_key_5) {
        s.key_after(BANNER + MENU, '5');
        ASSERT_TRUE(s.await(SECTOR_PROMPT));
        ASSERT_TRUE(wait_until([&] { return !in_key_mode(s.pty.settings()); }));
    } else {
        ASSERT_TRUE(s.await(BANNER + MENU));
        ASSERT_TRUE(s.pty.waits_for_a_key());
    }
    s.type(GetParam().typed);
    if (GetParam().next_line) {
        s.line_after(SECTOR_PROMPT, GetParam().next_line);
        s.key_after(MENU, '0');
    }
    s.key_after(FAREWELL, 'x');
    EXPECT_EQ(s.finish(), 0);
    EXPECT_TRUE(s.terminal_restored());

    // The erase lines on the screen, in order. Only their fixed part is
    // compared: bytes typed ahead in line mode are echoed by the terminal
    // itself the moment they arrive, so the echo may land inside a line the
    // program is still writing ("direccion: BFC30000 0ok").
    std::string erasing;
    for (int n : GetParam().erased)
        erasing += format("Borrando el sector: %3d direccion: %04X|", n, 0xBFC00000u + n * 0x10000u);
    const std::string line_start = "Borrando el sector: ";
    const size_t line_length = line_start.size() + std::string("  3 direccion: BFC30000").size();
    std::string shown;
    for (size_t at = s.screen.find(line_start); at != std::string::npos; at = s.screen.find(line_start, at + 1))
        shown += s.screen.substr(at, line_length) + "|";
    EXPECT_EQ(shown, erasing);

    Bytes flash = file_bytes(s.flash);
    ASSERT_EQ(flash.size(), 2u * FLASH_WORDS);
    int wrong = 0;
    for (uint32_t w = 0; w < FLASH_WORDS; ++w) {
        bool erased = false;
        for (int n : GetParam().erased) erased = erased || (w >> 15) == uint32_t(n);
        uint16_t expected = erased ? 0xFFFF : former_word(w);
        if (word_at(flash, w) != expected && ++wrong <= 5)
            ADD_FAILURE() << format("flash word %05X holds %04X, not %04X", w, word_at(flash, w), expected);
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, TypedAhead,
    ::testing::Values(
        // Menu key "5" and more, all while the menu waits for a key: the key
        // runs the erase, whose prompt drops the rest; the sector is typed
        // at the prompt.
        Burst{"AtTheMenu", false, "53\n55\n0", "4", {4}},
        // A sector number, a menu key and more, typed at the first sector
        // prompt: the line holds "3" alone, "5" stays a key, and the next
        // prompt drops what followed it.
        Burst{"AtTheSectorPrompt", true, "3\n55\n0", "5", {3, 5}},
        // Menu key "5" typed right after the sector's Enter; the next
        // sector typed at its own prompt.
        Burst{"KeyRightAfterTheLine", true, "3\n5", "4", {3, 4}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
