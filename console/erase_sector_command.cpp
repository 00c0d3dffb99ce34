#include <cstring>

#include "bscan/flash_commands.h"
#include "bscan/sector_map.h"
#include "console/direct_flash_commands.h"
#include "prompt/input.h"
#include "prompt/print.h"

namespace {

// True when the entry begins, after blanks and an optional plus sign, with a
// decimal digit and holds no minus sign anywhere. An empty line or letters
// alone would parse as 0, and a negative number wraps round to a small one
// ("-4294967295" is 1): neither may pick a sector to erase, least of all
// sector 0, which the receiver boots from.
bool names_a_sector_number(const char *text) {
    if (std::strchr(text, '-') != nullptr) return false;
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    if (*p == '+') ++p;
    return *p >= '0' && *p <= '9';
}

} // namespace

void erase_sector_command() {
    prepare_target();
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
