#include "bscan/pipelined_read.h"

#include "bscan/data_in_scan.h"
#include "cable/tck_period.h"

namespace {

// Cycles that pass between a scan's update (first falling edge in
// Run-Test/Idle) and the next scan's capture: two more idle cycles, the
// EXTEST reload (15) and the walk to Capture-DR (7).
constexpr uint32_t CYCLES_UPDATE_TO_CAPTURE = 2 + 15 + 7;
constexpr uint64_t ADDRESS_TO_DATA_NS = 1000; // far above the flash's access time

uint32_t settle_cycles() {
    uint32_t needed = tck_cycles_for_ns(ADDRESS_TO_DATA_NS);
    return needed > CYCLES_UPDATE_TO_CAPTURE ? needed - CYCLES_UPDATE_TO_CAPTURE : 0;
}

constexpr uint32_t byte_address(uint32_t word_address) { return word_address << 1; }

} // namespace

void read_words_pipelined(uint32_t first_word, uint32_t count, uint16_t *out) {
    if (count == 0) return;
    const uint32_t settle = settle_cycles();
    // CE# and OE# low, bus released: the flash drives the first word.
    boundary_scan_data_in(byte_address(first_word), 0, 0, 1, 0);
    idle_cycles(settle);
    for (uint32_t i = 1; i < count; ++i) {
        out[i - 1] = boundary_scan_data_in(byte_address(first_word + i), 0, 0, 1, 0);
        idle_cycles(settle);
    }
    // The last capture; CE# and OE# rise and the L64108 drives the bus again.
    out[count - 1] = boundary_scan_data_in(byte_address(first_word + count - 1), 0, 1, 1, 1);
}

uint16_t read_word_cycle(uint32_t word_address) {
    uint16_t w = 0;
    read_words_pipelined(word_address, 1, &w);
    return w;
}
