#include "flash/boundary_scan.h"
#include "flash/flash_part.h"
#include "jtag/tap.h"
#include "console/direct_flash_commands.h"
#include "prompt/print.h"
#include "prompt/fatal_stop.h"

namespace {

struct QueryCheck {
    uint32_t word_address;
    uint16_t expected; // the whole word: the upper byte must read 0
    const char *mismatch;
};

// "QRY", in the order the words are read.
const QueryCheck QUERY_CHECKS[] = {
    {FLASH_PART.cfi_answer_address + 0, 0x0051, "Error de lectura de flash Q: %04X\n"},
    {FLASH_PART.cfi_answer_address + 1, 0x0052, "Error de lectura de flash R: %04X\n"},
    {FLASH_PART.cfi_answer_address + 2, 0x0059, "Error de lectura de flash Y: %04X\n"},
};

} // namespace

void flash_dialog_test() {
    // No flash reset: the query goes to the flash in whatever mode it is in.
    tap_reset();
    identify_target();
    load_bypass();
    bus_write_word(FLASH_PART.cfi_query_address, FLASH_PART.commands.cfi_query);
    bool failed = false;
    // All three words are read whatever the first ones gave, so a bad data
    // line shows in every word it spoils.
    for (const QueryCheck &check : QUERY_CHECKS) {
        uint16_t value = bus_read_word(check.word_address);
        if (value != check.expected) {
            failed = true;
            console_printf(check.mismatch, value);
        }
    }
    if (failed) fatal_stop("\n");
    // The flash stays in query mode; every other command resets it first.
    console_printf("Lectura QRY: OK\n");
}
