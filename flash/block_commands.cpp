#include "flash/block_commands.h"

#include <vector>

#include "flash/boundary_scan.h"
#include "flash/flash_part.h"
#include "flash/pipelined_read.h"
#include "cable/tck.h"
#include "cable/tck_period.h"
#include "host/clock.h"
#include "jtag/scan.h"

namespace {

// The AMD set is the same on every part that speaks it (x16 unlock
// addresses included); the menu's part record holds its bytes.
constexpr uint32_t UNLOCK_1 = FLASH_PART.unlock_address_1, UNLOCK_2 = FLASH_PART.unlock_address_2;
constexpr FlashCommandBytes AMD = FLASH_PART.commands;
constexpr uint8_t AMD_PROGRAM = 0xA0; // after the two unlock cycles
constexpr uint8_t AMD_WRITE_TO_BUFFER = 0x25, AMD_BUFFER_CONFIRM = 0x29;
constexpr uint16_t DQ7 = 0x80, DQ6 = 0x40, DQ5 = 0x20, DQ1 = 0x02;

// The Intel/Sharp set: one cycle commands at any address in the block.
constexpr uint8_t INTEL_READ_ARRAY = 0xFF, INTEL_CLEAR_STATUS = 0x50, INTEL_WORD_PROGRAM = 0x40;
constexpr uint8_t INTEL_BLOCK_ERASE = 0x20, INTEL_CONFIRM = 0xD0, INTEL_LOCK_SETUP = 0x60;
constexpr uint16_t SR7_READY = 0x80, SR5_ERASE = 0x20, SR4_PROGRAM = 0x10, SR3_VPP = 0x08, SR1_LOCKED = 0x02;

// A cable that scans by itself (a USB adapter) pays a round trip per poll.
// It clocks the waits between polls in Run-Test/Idle, in the same queue as
// the polls, so that the adapter keeps the time and each poll costs one
// round trip: an erase is looked at this often, a program four times in its
// typical time. A bit-level cable's polls lie far apart already.
constexpr uint64_t ERASE_POLL_PAUSE_NS = 4000000;
constexpr uint32_t PROGRAM_POLLS_PER_TYPICAL = 4;

// The flash takes a write cycle at the end of its strobe, where an embedded
// program starts. The next command is taken two whole scans later (the scan
// that puts its strobe on the pins and the one that ends it); a status read
// one scan later (the scan whose update lowers OE#). Each scan shifts at
// least the 372 cells.
constexpr uint32_t CYCLES_PER_SCAN = 372;
constexpr uint32_t SCANS_TO_NEXT_COMMAND = 2, SCANS_TO_STATUS_READ = 1;

bool bypass = false;
bool open = false;

// The last AMD word programmed, not yet seen complete: whatever follows
// (the bypass exit, the reads of a verify) waits for it.
struct PendingWord {
    bool pending = false;
    uint32_t word_address = 0;
    uint16_t data = 0;
    uint32_t typical_us = 0, max_us = 0;
};
PendingWord last_word;

void unlock_cycles_fast() {
    bus_write_word_fast(UNLOCK_1, AMD.unlock_1);
    bus_write_word_fast(UNLOCK_2, AMD.unlock_2);
}

// Idle cycles so that us have passed since the end of the last strobe by
// the time the bus event scans later is taken.
void keep_time_after_strobe(uint32_t us, uint32_t scans) {
    uint32_t needed = tck_cycles_for_ns(static_cast<uint64_t>(us) * 1000);
    uint32_t given = scans * CYCLES_PER_SCAN;
    if (needed > given) scan_idle(static_cast<int>(needed - given));
}

void keep_typical(uint32_t typical_us) { keep_time_after_strobe(typical_us, SCANS_TO_NEXT_COMMAND); }

// Before the first status read of an embedded program on a cable that
// scans by itself: its typical time, so that one round trip usually finds
// it done.
void wait_before_first_poll(uint32_t typical_us) {
    if (cable_scans_by_itself()) keep_time_after_strobe(typical_us, SCANS_TO_STATUS_READ);
}

uint64_t program_poll_pause_ns(uint32_t typical_us) {
    return static_cast<uint64_t>(typical_us) * 1000 / PROGRAM_POLLS_PER_TYPICAL;
}

// The time between polls, clocked on a cable that scans by itself; the
// nanoseconds given that way (the tool's clock need not have moved: an
// adapter may run faster than the host's clock can tell).
uint64_t pause_between_polls(uint64_t ns) {
    if (!cable_scans_by_itself()) return 0;
    uint32_t cycles = tck_cycles_for_ns(ns);
    if (cycles == 0) return 0;
    scan_idle(static_cast<int>(cycles));
    return ns;
}

// Milliseconds of the tool's clock that cover max_us, with one to spare for
// the clock's own step.
uint32_t bound_ms(uint32_t max_us) { return (max_us + 999) / 1000 + 1; }

// How long a poll has gone on: the tool's clock, or the pauses clocked,
// whichever says more.
uint32_t poll_time_ms(uint32_t start, uint64_t paused_ns) {
    uint32_t clocked = static_cast<uint32_t>(paused_ns / 1000000);
    uint32_t gone = clock_ms() - start;
    return gone > clocked ? gone : clocked;
}

enum class AmdPoll : uint8_t { erase, word, buffer };

// AMD status while an embedded operation runs: DQ6 toggles on every read;
// DQ5 says the flash's own time ran out, DQ1 that a buffer load was
// aborted (an aborted part toggles until its abort reset). A word that did
// not take reads still: the verification finds it.
FlashOutcome poll_amd(uint32_t word_address, uint16_t data, AmdPoll kind, uint64_t pause_ns, uint32_t max_ms,
                      uint32_t *took_ms) {
    const uint32_t start = clock_ms();
    uint64_t paused = 0;
    if (kind != AmdPoll::erase) {
        // Data polling first: DQ7 reads the data's own bit only once the
        // program is over (an abort keeps its complement), so a program
        // that has already ended costs one read cycle.
        uint16_t first = read_word_cycle(word_address);
        if (((first ^ data) & DQ7) == 0) return {FlashEnd::done, word_address, first};
    }
    for (;;) {
        paused += pause_between_polls(pause_ns);
        uint16_t a = 0, b = 0;
        read_word_cycles(word_address, &a, &b);
        uint32_t gone = poll_time_ms(start, paused);
        if (took_ms) *took_ms = gone;
        bool toggling = ((a ^ b) & DQ6) != 0;
        if (!toggling) return {FlashEnd::done, word_address, b};
        if (kind == AmdPoll::buffer && (b & DQ1)) return {FlashEnd::aborted, word_address, b};
        if (b & DQ5) {
            // DQ5 may have been set just as the operation ended: look once more.
            read_word_cycles(word_address, &a, &b);
            if (((a ^ b) & DQ6) != 0) return {FlashEnd::failed, word_address, b};
            return {FlashEnd::done, word_address, b};
        }
        if (gone > max_ms) return {FlashEnd::timeout, word_address, b};
    }
}

// The last AMD word seen complete (data polling, then the toggle bit).
FlashOutcome finish_pending_word() {
    if (!last_word.pending) return {FlashEnd::done, 0, 0};
    last_word.pending = false;
    if (scan_cable_checks()) {
        // A player of checked chunks would stop its chunk for a read: it
        // waits out the longest time a word may take instead.
        keep_time_after_strobe(last_word.max_us, SCANS_TO_NEXT_COMMAND);
        return {FlashEnd::done, last_word.word_address, 0};
    }
    wait_before_first_poll(last_word.typical_us);
    return poll_amd(last_word.word_address, last_word.data, AmdPoll::word, program_poll_pause_ns(last_word.typical_us),
                    bound_ms(last_word.max_us), nullptr);
}

// Intel: the status register reads at any address once a command ran.
FlashOutcome poll_intel(uint32_t word_address, uint16_t error_bits, uint64_t pause_ns, bool pause_first,
                        uint32_t max_ms, uint32_t *took_ms) {
    const uint32_t start = clock_ms();
    uint64_t paused = 0;
    for (bool first = true;; first = false) {
        if (!first || pause_first) paused += pause_between_polls(pause_ns);
        uint16_t sr = read_word_cycle(word_address);
        uint32_t gone = poll_time_ms(start, paused);
        if (took_ms) *took_ms = gone;
        if (sr & SR7_READY) {
            FlashEnd end = sr & SR1_LOCKED ? FlashEnd::locked
                           : sr & SR3_VPP  ? FlashEnd::low_voltage
                           : sr & error_bits ? FlashEnd::failed
                                             : FlashEnd::done;
            if (end != FlashEnd::done) {
                bus_write_word(word_address, INTEL_CLEAR_STATUS);
                bus_write_word(word_address, INTEL_READ_ARRAY);
            }
            return {end, word_address, sr};
        }
        if (gone > max_ms) return {FlashEnd::timeout, word_address, sr};
    }
}

} // namespace

ProgramMethod program_method(const FlashRecord &geometry) {
    switch (geometry.commands) {
    case CommandSet::amd:
        if (geometry.buffer_bytes >= 4) return ProgramMethod::write_buffer;
        // A part whose table cannot say is tried in bypass first (program_word_trying_bypass).
        return geometry.unlock_bypass || geometry.bypass_source == FactSource::probe ? ProgramMethod::unlock_bypass
                                                                                     : ProgramMethod::four_cycle;
    case CommandSet::intel: return ProgramMethod::intel_word;
    }
    return ProgramMethod::four_cycle;
}

const char *program_method_name(ProgramMethod method) {
    switch (method) {
    case ProgramMethod::unlock_bypass: return "unlock bypass";
    case ProgramMethod::four_cycle: return "cuatro ciclos";
    case ProgramMethod::write_buffer: return "bufer de escritura";
    case ProgramMethod::intel_word: return "palabra Intel";
    }
    return "";
}

void reset_to_read_array(CommandSet commands) {
    switch (commands) {
    case CommandSet::amd: bus_write_word(FLASH_PART.reset_address, AMD.reset); return;
    case CommandSet::intel:
        bus_write_word(0, INTEL_CLEAR_STATUS);
        bus_write_word(0, INTEL_READ_ARRAY);
        return;
    }
}

void start_block_erase(const FlashRecord &geometry, const EraseBlock &block) {
    switch (geometry.commands) {
    case CommandSet::amd:
        bus_write_word(UNLOCK_1, AMD.unlock_1);
        bus_write_word(UNLOCK_2, AMD.unlock_2);
        bus_write_word(UNLOCK_1, AMD.erase_setup);
        bus_write_word(UNLOCK_1, AMD.unlock_1);
        bus_write_word(UNLOCK_2, AMD.unlock_2);
        bus_write_word(block.first_word, AMD.sector_erase);
        return;
    case CommandSet::intel:
        if (geometry.locked_at_power_up) {
            bus_write_word(block.first_word, INTEL_LOCK_SETUP);
            bus_write_word(block.first_word, INTEL_CONFIRM);
        }
        bus_write_word(block.first_word, INTEL_CLEAR_STATUS);
        bus_write_word(block.first_word, INTEL_BLOCK_ERASE);
        bus_write_word(block.first_word, INTEL_CONFIRM);
        return;
    }
}

void end_block_erase(const FlashRecord &geometry, const EraseBlock &block) {
    switch (geometry.commands) {
    case CommandSet::amd: return;
    case CommandSet::intel: bus_write_word(block.first_word, INTEL_READ_ARRAY); return;
    }
}

FlashOutcome erase_block_polled(const FlashRecord &geometry, const EraseBlock &block, uint32_t max_ms,
                                uint32_t *took_ms) {
    start_block_erase(geometry, block);
    FlashOutcome out{FlashEnd::done, block.first_word, 0};
    switch (geometry.commands) {
    case CommandSet::amd:
        // A flash still busy ignores commands: only a failed erase gets its reset.
        out = poll_amd(block.first_word, 0xFFFF, AmdPoll::erase, ERASE_POLL_PAUSE_NS, max_ms, took_ms);
        if (out.end == FlashEnd::failed) reset_to_read_array(CommandSet::amd);
        return out;
    case CommandSet::intel:
        out = poll_intel(block.first_word, SR5_ERASE | SR4_PROGRAM, ERASE_POLL_PAUSE_NS, true, max_ms, took_ms);
        if (out.end == FlashEnd::done) bus_write_word(block.first_word, INTEL_READ_ARRAY);
        return out;
    }
    return out;
}

void begin_programming(ProgramMethod method) {
    open = true;
    last_word.pending = false; // a job that ended another way left none to wait for
    switch (method) {
    case ProgramMethod::unlock_bypass:
        bus_write_word(UNLOCK_1, AMD.unlock_1);
        bus_write_word(UNLOCK_2, AMD.unlock_2);
        bus_write_word(UNLOCK_1, AMD.unlock_bypass);
        bypass = true;
        return;
    case ProgramMethod::four_cycle:
    case ProgramMethod::write_buffer:
    case ProgramMethod::intel_word: return;
    }
}

FlashOutcome program_word(ProgramMethod method, uint32_t word_address, uint16_t data, uint32_t typical_us,
                          uint32_t max_us) {
    switch (method) {
    case ProgramMethod::unlock_bypass:
        bus_write_word_fast(UNLOCK_1, AMD.bypass_program);
        bus_write_word_fast(word_address, data);
        keep_typical(typical_us);
        last_word = PendingWord{true, word_address, data, typical_us, max_us};
        return {FlashEnd::done, word_address, 0};
    case ProgramMethod::four_cycle:
    case ProgramMethod::write_buffer: // a lone word goes the short way
        unlock_cycles_fast();
        bus_write_word_fast(UNLOCK_1, AMD_PROGRAM);
        bus_write_word_fast(word_address, data);
        keep_typical(typical_us);
        last_word = PendingWord{true, word_address, data, typical_us, max_us};
        return {FlashEnd::done, word_address, 0};
    case ProgramMethod::intel_word:
        bus_write_word_fast(word_address, INTEL_WORD_PROGRAM);
        bus_write_word_fast(word_address, data);
        wait_before_first_poll(typical_us);
        return poll_intel(word_address, SR4_PROGRAM, program_poll_pause_ns(typical_us), false, bound_ms(max_us),
                          nullptr);
    }
    return {FlashEnd::done, word_address, 0};
}

FlashOutcome program_word_trying_bypass(ProgramMethod *method, uint32_t word_address, uint16_t data,
                                       uint32_t typical_us, uint32_t max_us) {
    bus_write_word(UNLOCK_1, AMD.bypass_program);
    bus_write_word(word_address, data);
    // A part that took the word toggles DQ6 until it is done; one without
    // bypass ignored every cycle and reads its erased word.
    wait_before_first_poll(typical_us);
    FlashOutcome out =
        poll_amd(word_address, data, AmdPoll::word, program_poll_pause_ns(typical_us), bound_ms(max_us), nullptr);
    if (out.end != FlashEnd::done) return out;
    if (read_word_cycle(word_address) == data) return out;
    end_programming(ProgramMethod::unlock_bypass);
    *method = ProgramMethod::four_cycle;
    begin_programming(*method);
    return program_word(*method, word_address, data, typical_us, max_us);
}

void end_programming(ProgramMethod method) {
    if (!open) return;
    open = false;
    // A flash still programming ignores the bypass exit, and a read gets its
    // status instead of the word.
    finish_pending_word();
    switch (method) {
    case ProgramMethod::unlock_bypass:
        if (!bypass) return;
        bus_write_word(UNLOCK_1, AMD.bypass_reset_1);
        bus_write_word(UNLOCK_2, AMD.bypass_reset_2);
        bypass = false;
        return;
    case ProgramMethod::four_cycle:
    case ProgramMethod::write_buffer: return;
    case ProgramMethod::intel_word: bus_write_word(0, INTEL_READ_ARRAY); return;
    }
}

bool programming_open() { return open; }

void program_word_unpolled(ProgramMethod method, uint32_t word_address, uint16_t data) {
    switch (method) {
    case ProgramMethod::unlock_bypass:
    case ProgramMethod::four_cycle:
    case ProgramMethod::write_buffer:
        program_word(method, word_address, data, 0, 0);
        last_word.pending = false; // a player waits instead: nothing is polled
        return;
    case ProgramMethod::intel_word:
        bus_write_word_fast(word_address, INTEL_WORD_PROGRAM);
        bus_write_word_fast(word_address, data);
        return;
    }
}

FlashOutcome program_buffer(const EraseBlock &block, const uint32_t *word_addresses, const uint16_t *data,
                            uint32_t count, uint32_t typical_us, uint32_t max_us) {
    if (count == 0) return {FlashEnd::done, block.first_word, 0};
    unlock_cycles_fast();
    bus_write_word_fast(block.first_word, AMD_WRITE_TO_BUFFER);
    bus_write_word_fast(block.first_word, static_cast<uint16_t>(count - 1));
    for (uint32_t i = 0; i < count; ++i) bus_write_word_fast(word_addresses[i], data[i]);
    bus_write_word_fast(block.first_word, AMD_BUFFER_CONFIRM);
    const uint32_t last = word_addresses[count - 1];
    wait_before_first_poll(typical_us);
    FlashOutcome out =
        poll_amd(last, data[count - 1], AmdPoll::buffer, program_poll_pause_ns(typical_us), bound_ms(max_us), nullptr);
    switch (out.end) {
    case FlashEnd::aborted:
        // The write-to-buffer-abort reset.
        bus_write_word(UNLOCK_1, AMD.unlock_1);
        bus_write_word(UNLOCK_2, AMD.unlock_2);
        bus_write_word(UNLOCK_1, AMD.reset);
        break;
    case FlashEnd::failed: reset_to_read_array(CommandSet::amd); break;
    case FlashEnd::timeout:
    case FlashEnd::done:
    case FlashEnd::locked:
    case FlashEnd::low_voltage: break;
    }
    return out;
}

FlashOutcome program_intel_run(const uint32_t *word_addresses, const uint16_t *data, uint32_t count,
                               uint32_t typical_us, uint32_t max_us) {
    if (count == 0) return {FlashEnd::done, 0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) keep_typical(typical_us);
        bus_write_word_fast(word_addresses[i], INTEL_WORD_PROGRAM);
        bus_write_word_fast(word_addresses[i], data[i]);
    }
    const uint32_t last = word_addresses[count - 1];
    wait_before_first_poll(typical_us);
    // The run's one status read. Its error bits stay set from the first word
    // that failed until they are cleared (poll_intel clears them and goes
    // back to reading the array).
    FlashOutcome out =
        poll_intel(last, SR4_PROGRAM, program_poll_pause_ns(typical_us), false, bound_ms(max_us), nullptr);
    if (out.end == FlashEnd::done || out.end == FlashEnd::timeout) return out;
    // Which word failed: the first that does not read its data is
    // programmed again with its own status read, and so is every word after
    // it; the one that fails again is named.
    std::vector<uint16_t> now(count);
    for (uint32_t i = 0; i < count; ++i) now[i] = read_word_cycle(word_addresses[i]);
    uint32_t from = 0;
    while (from < count && now[from] == data[from]) ++from;
    if (from == count) from = 0; // every word reads right: each is asked again
    for (uint32_t i = from; i < count; ++i) {
        FlashOutcome word = program_word(ProgramMethod::intel_word, word_addresses[i], data[i], typical_us, max_us);
        if (word.end != FlashEnd::done) return word;
    }
    return {FlashEnd::done, last, out.status};
}
