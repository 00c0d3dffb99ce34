#include "flash/flash_commands.h"

#include <cstdio>

#include "flash/boundary_scan.h"
#include "flash/flash_part.h"
#include "flash/sector_map.h"
#include "jtag/tap.h"
#include "cable/tck.h"
#include "prompt/print.h"

namespace {

// One command cycle of the AMD command set: a value written at a flash word
// address.
struct FlashCommand {
    uint32_t word_address;
    uint16_t value;
};

constexpr FlashCommandBytes CMD = FLASH_PART.commands;
constexpr uint32_t UNLOCK_1 = FLASH_PART.unlock_address_1;
constexpr uint32_t UNLOCK_2 = FLASH_PART.unlock_address_2;

constexpr FlashCommand RESET_TO_READ = {FLASH_PART.reset_address, CMD.reset};

// The last cycle of the erase goes to the sector's first word.
constexpr FlashCommand SECTOR_ERASE_UNLOCK[] = {
    {UNLOCK_1, CMD.unlock_1}, {UNLOCK_2, CMD.unlock_2}, {UNLOCK_1, CMD.erase_setup},
    {UNLOCK_1, CMD.unlock_1}, {UNLOCK_2, CMD.unlock_2},
};

constexpr FlashCommand UNLOCK_BYPASS_ENTRY[] = {
    {UNLOCK_1, CMD.unlock_1}, {UNLOCK_2, CMD.unlock_2}, {UNLOCK_1, CMD.unlock_bypass}};
constexpr FlashCommand UNLOCK_BYPASS_PROGRAM = {UNLOCK_1, CMD.bypass_program}; // then the word at its address
constexpr FlashCommand UNLOCK_BYPASS_RESET[] = {{UNLOCK_1, CMD.bypass_reset_1}, {UNLOCK_2, CMD.bypass_reset_2}};

template <size_t N> void write_sequence(const FlashCommand (&sequence)[N]) {
    for (const FlashCommand &c : sequence) bus_write_word(c.word_address, c.value);
}

} // namespace

void flash_reset() { bus_write_word(RESET_TO_READ.word_address, RESET_TO_READ.value); }

void prepare_target() {
    tap_reset();
    identify_target(); // a mismatch is only reported; the operation goes on
    load_bypass();
    // Its first scan still runs through BYPASS and reaches no pin; the reset
    // is carried by the next two, which put CE# and WE# low, then WE# high.
    flash_reset();
}

void flash_erase_sector(int n) {
    const SectorMap &row = SECTOR_MAP[n];
    console_printf("Borrando el sector: %3d direccion: %04X ", n, row.cpu_address);
    write_sequence(SECTOR_ERASE_UNLOCK);
    bus_write_word(row.first_word, CMD.sector_erase);
    // The flash's status is never read: fixed waits cover a typical erase.
    delay_ms(1000);
    console_printf("ok\n");
    delay_ms(500);
}

void flash_program_sector(int n, NextImageWord next_word) {
    const SectorMap &row = SECTOR_MAP[n];
    write_sequence(UNLOCK_BYPASS_ENTRY);
    delay_ms(1);
    uint32_t progress = row.cpu_address;
    for (uint32_t w = row.first_word; w <= row.last_word; ++w) {
        uint16_t word = 0;
        if (!next_word(&word)) break;
        progress += 2;
        console_printf("Programando el sector: %2d direccion: %05X \r", n, progress);
        // The scans of the next cycles give the flash its program time.
        bus_write_word_fast(UNLOCK_BYPASS_PROGRAM.word_address, UNLOCK_BYPASS_PROGRAM.value);
        bus_write_word_fast(w, word);
    }
    delay_ms(1);
    write_sequence(UNLOCK_BYPASS_RESET);
    console_printf("Programando el sector: %2d direccion: %05X ", n, progress - 1);
    console_printf("ok\n");
}
