#include "flash/flash_commands.h"
#include "flash/sector_map.h"
#include "console/direct_flash_commands.h"
#include "prompt/input.h"
#include "prompt/print.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// True when the entry is wholly a decimal number: digits, after blanks and
// one optional plus sign, and nothing but blanks after them. Only then does
// its number pick a sector: parse_unsigned takes the leading digits alone, so
// "0x3" would erase sector 0, which the receiver boots from, "1,2" sector 1
// and "3a" sector 3; an empty line or letters alone would parse as 0, and a
// negative number wraps round to a small one ("-4294967295" is 1).
bool names_a_sector_number(const char *text) {
    const char *p = text;
    while (is_blank(*p)) ++p;
    if (*p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    while (is_blank(*p)) ++p;
    return *p == '\0';
}

} // namespace

void erase_sector_command() {
    prepare_target();
    forget_typed_ahead_line(); // the answer erases a sector
    console_printf("\n\nBorrar un sector de la flash");
    console_printf("\nNumero del sector de 0 a %d : ", SECTOR_COUNT - 1);
    read_line(number_text);
    uint32_t n = parse_unsigned(number_text, 10);
    if (!names_a_sector_number(number_text) || n >= static_cast<uint32_t>(SECTOR_COUNT)) {
        console_printf("\nDebes introducir un sector entre 0 y %d", SECTOR_COUNT - 1);
    } else {
        console_printf("\n");
        flash_erase_sector(static_cast<int>(n));
    }
    console_printf("\n\n");
}
