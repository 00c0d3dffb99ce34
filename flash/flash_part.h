#pragma once
// The one flash part of the receiver, as the tool knows it: a 16-bit NOR
// flash with the AMD command set (Am29LV800 family, 16 uniform sectors of
// 64 KB), wired to the L64108's external bus, where the receiver's MIPS
// processor sees it from its boot address 0xBFC00000 on. Every fact of the
// part lives here; the sector map, the flash commands, the commands of the
// menu and of scripts, and the SVF export read them from this record.
//
// The simulated receiver has its own copy of these facts, written from the
// hardware's side; tests hold the two in agreement.
#include <cstdint>

#include "flash/boundary_scan.h"
#include "jtag/tap.h"

// The data bytes of the AMD command cycles (DQ7..DQ0; the flash ignores the
// upper byte of a command).
struct FlashCommandBytes {
    uint8_t unlock_1;       // first unlock cycle, at unlock_address_1
    uint8_t unlock_2;       // second unlock cycle, at unlock_address_2
    uint8_t erase_setup;    // third cycle of an erase, then a second unlock
    uint8_t sector_erase;   // last cycle of a sector erase, at the sector
    uint8_t unlock_bypass;  // third cycle: enter unlock-bypass mode
    uint8_t bypass_program; // in bypass mode, before each word's own cycle
    uint8_t bypass_reset_1; // leave bypass mode: this ...
    uint8_t bypass_reset_2; // ... then this
    uint8_t autoselect;     // third cycle: manufacturer and device codes
    uint8_t cfi_query;      // at cfi_query_address, no unlock
    uint8_t reset;          // back to reading the array, at any address
};

// The embedded operations' times as the part's CFI table states them
// (typical 2^N, maximum 2^M x typical): what a status poll is bounded by and
// what a player of a vector file must wait, since it cannot poll.
// 0 where a table says nothing.
struct FlashTimes {
    uint32_t word_typical_us;  // word program
    uint32_t word_max_us;
    uint32_t erase_typical_ms; // sector erase
    uint32_t erase_max_ms;
};

// Where the flash bus sits in the L64108's boundary register (the tables
// themselves are in flash/boundary_cells.cpp).
struct FlashBusCells {
    const uint16_t *address; // byte-address pins A0..A23
    int address_count;
    const uint16_t *data_out; // DQ0..DQ15 as driven by the L64108
    const uint16_t *data_in;  // DQ0..DQ15 as captured from the bus
    int data_count;
    int ce_n, we_n, oe_n;
    int bus_release_a, bus_release_b; // both 1: the L64108 leaves the data bus alone
};

struct FlashPart {
    uint32_t words;        // 16-bit words in the whole part
    int sectors;           // uniform erase sectors
    uint32_t sector_words; // words per sector
    uint32_t cpu_base;     // the CPU address of word 0; word w at cpu_base + 2w

    uint32_t unlock_address_1;  // word addresses of the unlock cycles
    uint32_t unlock_address_2;
    uint32_t reset_address;     // where the tool writes its reset (any will do)
    uint32_t cfi_query_address; // word address of the query command
    uint32_t cfi_answer_address; // first word of "QRY" in query mode
    FlashCommandBytes commands;

    // The L64108's identification register, which every flash job checks first.
    uint32_t idcode;
    const char *idcode_pattern; // as the console shows it, fields apart
    // The autoselect codes at words 0 and 1.
    uint16_t manufacturer_id;
    uint16_t device_id;

    FlashTimes times;
    FlashBusCells cells;
};

inline constexpr FlashPart FLASH_PART = {
    .words = 0x80000,
    .sectors = 16,
    .sector_words = 0x8000,
    .cpu_base = 0xBFC00000,

    .unlock_address_1 = 0x555,
    .unlock_address_2 = 0x2AA,
    // Outside the 16 sectors; only byte-address bits 22 and 23 are set on the
    // pins, and the flash decodes none of them for F0.
    .reset_address = 0x600000,
    .cfi_query_address = 0x55,
    .cfi_answer_address = 0x10,
    .commands =
        {
            .unlock_1 = 0xAA,
            .unlock_2 = 0x55,
            .erase_setup = 0x80,
            .sector_erase = 0x30,
            .unlock_bypass = 0x20,
            .bypass_program = 0xA0,
            .bypass_reset_1 = 0x90,
            .bypass_reset_2 = 0x00,
            .autoselect = 0x90,
            .cfi_query = 0x98,
            .reset = 0xF0,
        },

    .idcode = 0x6139D06D,
    .idcode_pattern = EXPECTED_ID_PATTERN,
    .manufacturer_id = 0x0001, // AMD
    .device_id = 0x22DA,

    // CFI words 1Fh/23h (2^4 us, times 2^5) and 21h/25h (2^10 ms, times 2^4).
    .times =
        {
            .word_typical_us = 1u << 4,
            .word_max_us = (1u << 4) << 5,
            .erase_typical_ms = 1u << 10,
            .erase_max_ms = (1u << 10) << 4,
        },

    .cells =
        {
            .address = ADDRESS_CELLS,
            .address_count = 24,
            .data_out = DATA_OUT_CELLS,
            .data_in = DATA_IN_CELLS,
            .data_count = 16,
            .ce_n = CELL_CE_N,
            .we_n = CELL_WE_N,
            .oe_n = CELL_OE_N,
            .bus_release_a = CELL_DBUS_RELEASE_A,
            .bus_release_b = CELL_DBUS_RELEASE_B,
        },
};

static_assert(FLASH_PART.words == uint32_t(FLASH_PART.sectors) * FLASH_PART.sector_words);
// The CPU address of the byte just past the flash: 0xBFD00000.
inline constexpr uint32_t FLASH_CPU_END = FLASH_PART.cpu_base + 2 * FLASH_PART.words;
