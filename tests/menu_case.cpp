#include "tests/menu_case.h"

namespace menu_case {

using namespace terminal_session;

namespace {
constexpr uint32_t SECTOR_3 = 0x18000;
} // namespace

void PrintTo(const MenuCase &c, std::ostream *os) { *os << c.name; }

const MenuCase MENU_CASES[3] = {
    {"Key2Query", '2', nullptr},
    {"Key6QuickView", '6', nullptr},
    {"Key7QuickVerify", '7', "copia.bin"},
};

std::string case_name(const ::testing::TestParamInfo<MenuCase> &info) { return info.param.name; }

std::string session_screen(TerminalSession &s, const std::vector<std::string> &args, const MenuCase &c) {
    s.start_with(args);
    s.key_after(BANNER + MENU, c.key);
    if (c.line) s.line_after("\nNombre del fichero: ", c.line);
    s.key_after(MENU, '0');
    s.key_after(FAREWELL, 'x');
    EXPECT_EQ(s.finish(), 0) << s.screen;
    return s.screen;
}

void write_case_files(TerminalSession &s) {
    std::vector<uint16_t> words;
    for (uint32_t i = 0; i < 2 * 0x8000; ++i) words.push_back(former_word(SECTOR_3 + i));
    words.back() ^= 0x0100;
    write_bytes(s.flash, flash_bytes(former_word));
    write_bytes(s.file("copia.bin"), image_bytes(0xBFC30000, 0x20000, words));
}

} // namespace menu_case
