#include "bscan/polled_erase.h"

#include "bscan/boundary_scan.h"
#include "bscan/flash_part.h"
#include "bscan/pipelined_read.h"
#include "bscan/sector_map.h"
#include "cable/tck.h"
#include "cable/tck_period.h"
#include "host/clock.h"

namespace {

constexpr uint16_t DQ6 = 0x40, DQ5 = 0x20;

// A cable that scans by itself (a USB adapter) polls in a USB round trip or
// two; between its polls the erase is left alone for this long, so that a
// second of erase costs a few hundred round trips, not tens of thousands.
constexpr int32_t POLL_PAUSE_MS = 4;

struct Cycle {
    uint32_t word_address;
    uint16_t value;
};
constexpr uint32_t UNLOCK_1 = FLASH_PART.unlock_address_1, UNLOCK_2 = FLASH_PART.unlock_address_2;
constexpr FlashCommandBytes COMMAND = FLASH_PART.commands;
constexpr Cycle SECTOR_ERASE_UNLOCK[] = {
    {UNLOCK_1, COMMAND.unlock_1},    {UNLOCK_2, COMMAND.unlock_2}, {UNLOCK_1, COMMAND.erase_setup},
    {UNLOCK_1, COMMAND.unlock_1},    {UNLOCK_2, COMMAND.unlock_2},
};

// While an embedded operation runs, DQ6 toggles on every read cycle; two
// reads in a row that agree mean it is over.
bool toggling(uint32_t word_address) {
    uint16_t a = read_word_cycle(word_address);
    uint16_t b = read_word_cycle(word_address);
    if (((a ^ b) & DQ6) == 0) return false;
    if ((b & DQ5) == 0) return true;
    // DQ5 may have been set just as the operation ended: look once more.
    a = read_word_cycle(word_address);
    b = read_word_cycle(word_address);
    return ((a ^ b) & DQ6) != 0;
}

bool limit_exceeded(uint32_t word_address) { return (read_word_cycle(word_address) & DQ5) != 0; }

} // namespace

void start_sector_erase(int n) {
    for (const Cycle &c : SECTOR_ERASE_UNLOCK) bus_write_word(c.word_address, c.value);
    bus_write_word(SECTOR_MAP[n].first_word, COMMAND.sector_erase);
}

EraseEnd erase_sector_polled(int n, uint32_t max_ms, uint32_t *took_ms) {
    const uint32_t sector_word = SECTOR_MAP[n].first_word;
    start_sector_erase(n);
    const uint32_t start = clock_ms();
    for (;;) {
        bool busy = toggling(sector_word);
        uint32_t gone = clock_ms() - start;
        *took_ms = gone;
        if (!busy) return EraseEnd::done;
        if (limit_exceeded(sector_word) && toggling(sector_word)) return EraseEnd::failed;
        if (gone > max_ms) return EraseEnd::timeout;
        if (cable_scans_by_itself()) delay_ms(POLL_PAUSE_MS);
    }
}
