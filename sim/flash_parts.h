#pragma once
#include <cstdint>
#include <span>
#include <string>

// The flash parts the simulated receiver can carry, one record per part,
// each written from its datasheet: what it answers to autoselect and to the
// CFI query, how its blocks lie, which command set it obeys and how long
// its embedded operations take. The tool learns all of this from the bus
// alone; these tables are the hardware's side of that conversation.

enum class CommandSet : uint8_t {
    amd,   // AMD/Fujitsu: unlock cycles at 555/2AA, DQ7/DQ6 status
    intel, // Intel/Sharp: one-cycle commands, status register
};

// Blocks of one size, counted in address order from the bottom of the part.
struct BlockRun {
    uint16_t count;
    uint32_t bytes;
};

// One byte of the CFI query answer: the word at this offset reads it on
// DQ7..DQ0 (DQ15..DQ8 low); offsets not listed read 0.
struct CfiByte {
    uint8_t offset;
    uint8_t value;
};

struct SimPart {
    const char *name; // as part=NAME takes it; "" for the receiver's own part
    CommandSet commands;
    uint16_t manufacturer_id;
    // Autoselect device words: at 01, then at 0E and 0F for the parts whose
    // ID takes three words (0 where a part has one).
    uint16_t device_id[3];
    uint32_t bytes;                       // device size, a power of two
    std::span<const BlockRun> layout;     // in address order
    std::span<const CfiByte> cfi;
    uint32_t word_program_us;             // typical, as the embedded program takes
    uint32_t buffer_words;                // write buffer, 0 for none
    uint32_t buffer_program_us;           // typical for a full buffer
    uint32_t block_erase_ms;              // typical, for one block of any size
    bool unlock_bypass;                   // AMD unlock bypass (20, A0, 90/00)
    bool locked_at_power_up;              // Intel instant individual block locking; without it no lock bits
    // Bytes that take the place of cfi's at their offsets: a part whose
    // table differs from a sibling's in a few bytes names only those.
    std::span<const CfiByte> cfi_changes = {};
};

// The part the receiver carries unless told otherwise: 1 MiB, 16 uniform
// blocks of 64 KiB, AMD command set.
const SimPart &default_sim_part();

// Every part that part=NAME takes, in the order listings show them.
std::span<const SimPart> sim_parts();

// The part of that name, or nullptr.
const SimPart *find_sim_part(const std::string &name);

// "am29lv800bt, am29lv800bb, ..." for messages: every part, or those a
// test picks.
std::string sim_part_names(bool (*which)(const SimPart &) = nullptr);
