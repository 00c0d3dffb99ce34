#pragma once
#include <cstdint>

#include "flash/cfi_geometry.h"

// Erase and programming of any part the CFI query describes, over the
// boundary-scan word cycles: the AMD set (unlock cycles, DQ6 toggle and DQ5
// status, unlock bypass or four-cycle programming, write buffer) and the
// Intel set (status register). The target must be prepared (EXTEST, the
// flash in read mode).

// How words are programmed; picked from the geometry by program_method.
enum class ProgramMethod : uint8_t {
    unlock_bypass, // AMD: A0 at 555 then the word, after the bypass entry
    four_cycle,    // AMD: AA, 55, A0, then the word
    write_buffer,  // AMD: 25, count, words, 29, for a page of the buffer
    intel_word,    // Intel: 40 then the word, status register read
};

ProgramMethod program_method(const FlashRecord &geometry);
const char *program_method_name(ProgramMethod method);

// How an embedded operation ended.
enum class FlashEnd : uint8_t {
    done,
    timeout,     // still busy after the bound
    failed,      // AMD DQ5 (the flash's own time limit); Intel SR5 or SR4
    locked,      // Intel SR1: the block is locked
    low_voltage, // Intel SR3
    aborted,     // AMD write-buffer abort (DQ1)
};

struct FlashOutcome {
    FlashEnd end;
    uint32_t word_address; // where it ended
    uint16_t status;       // the last status read
};

// Back to reading the array: F0 for AMD; clear status (50) and read
// array (FF) for Intel.
void reset_to_read_array(CommandSet commands);

// Erases one block and polls its status until it ends or max_ms have
// passed on the tool's clock (*took_ms: how long it took). Intel parts that
// lock at power-up get the block unlocked (60, D0) first. The flash is left
// reading its array.
FlashOutcome erase_block_polled(const FlashRecord &geometry, const EraseBlock &block, uint32_t max_ms,
                                uint32_t *took_ms);

// The cycles of an erase with no poll (an SVF job waits instead), and what
// follows its wait: Intel parts go back to reading the array.
void start_block_erase(const FlashRecord &geometry, const EraseBlock &block);
void end_block_erase(const FlashRecord &geometry, const EraseBlock &block);

// Programming a block's words: begin (unlock bypass entry where that is
// the method), program_word or program_buffer any number of times, end
// (bypass exit; Intel back to read array). typical_us keeps the next
// command that far after a word's data strobe on a cable fast enough to
// outrun the flash; end first waits for the last AMD word to be seen
// complete (its status polled), so that neither the bypass exit nor a read
// reaches a flash still programming.
void begin_programming(ProgramMethod method);
FlashOutcome program_word(ProgramMethod method, uint32_t word_address, uint16_t data, uint32_t typical_us,
                          uint32_t max_us);
void end_programming(ProgramMethod method);

// The first word of a job on a part whose table cannot say whether it takes
// unlock bypass (bypass_source probe), after begin_programming in bypass:
// the word goes in bypass and is read back; a word still erased means the
// part ignored the bypass cycles, so bypass is left, *method becomes
// four_cycle and the word is programmed that way.
FlashOutcome program_word_trying_bypass(ProgramMethod *method, uint32_t word_address, uint16_t data,
                                       uint32_t typical_us, uint32_t max_us);
bool programming_open();

// A word's cycles with no status read, for a player that waits instead
// (write_buffer goes word by word here, as four cycles).
void program_word_unpolled(ProgramMethod method, uint32_t word_address, uint16_t data);

// The words of one write-buffer page (count <= the buffer's words, none
// crossing a page boundary, all in one block): 25 and the count at the
// block, the words, 29; the status is polled at the last word, on a cable
// that scans by itself first after typical_us (the buffer's typical time)
// of idle cycles, then with idle cycles between the polls. After an
// abort the abort reset (AA, 55, F0) puts the flash back in read mode.
FlashOutcome program_buffer(const EraseBlock &block, const uint32_t *word_addresses, const uint16_t *data,
                            uint32_t count, uint32_t typical_us, uint32_t max_us);

// Intel: count words (all in one block) programmed one after the other,
// the typical word time between them, the status register read once after
// the last. Its error bits stay set from the first word that failed; then
// the words from the first that does not read its data on are programmed
// again one by one with their own status read, so that the outcome names
// the word that fails (or the locked block, at its word). The flash is left
// reading its status (done) or its array (after an error).
FlashOutcome program_intel_run(const uint32_t *word_addresses, const uint16_t *data, uint32_t count,
                               uint32_t typical_us, uint32_t max_us);
