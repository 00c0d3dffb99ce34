#include "flash/pipelined_read.h"

#include <cstddef>
#include <vector>

#include "flash/data_in_scan.h"
#include "cable/tck_period.h"
#include "jtag/scan.h"

namespace {

// Cycles that pass between a scan's update (first falling edge in
// Run-Test/Idle) and the next scan's capture on a bit-level cable: two more
// idle cycles, the EXTEST reload (15, where it is made) and the walk to
// Capture-DR (7). A scan-level cable may skip the reload: count none.
constexpr uint32_t CYCLES_UPDATE_TO_CAPTURE = 2 + 7, CYCLES_EXTEST_RELOAD = 15;
constexpr uint64_t ADDRESS_TO_DATA_NS = 1000; // far above the flash's access time

int settle_cycles() {
    uint32_t needed = tck_cycles_for_ns(ADDRESS_TO_DATA_NS);
    uint32_t given = cable_scans_by_itself() ? 0
                     : CYCLES_UPDATE_TO_CAPTURE + (scan_reloads_extest() ? CYCLES_EXTEST_RELOAD : 0);
    return needed > given ? static_cast<int>(needed - given) : 0;
}

constexpr uint32_t byte_address(uint32_t word_address) { return word_address << 1; }

} // namespace

void read_words_pipelined(uint32_t first_word, uint32_t count, uint16_t *out) {
    if (count == 0) return;
    const int settle = settle_cycles();
    // Every capture of the run travels at once (one round trip behind a link).
    std::vector<uint8_t> bits(16 * static_cast<size_t>(count));
    // CE# and OE# low, bus released: the flash drives the first word.
    boundary_scan_data_in(byte_address(first_word), 0, READ_STROBE, nullptr);
    if (settle) scan_idle(settle);
    for (uint32_t i = 1; i < count; ++i) {
        boundary_scan_data_in(byte_address(first_word + i), 0, READ_STROBE, &bits[16 * (i - 1)]);
        if (settle) scan_idle(settle);
    }
    // The last capture; CE# and OE# rise and the L64108 drives the bus again.
    boundary_scan_data_in(byte_address(first_word + count - 1), 0, BUS_IDLE, &bits[16 * (count - 1)]);
    scan_flush();
    for (uint32_t i = 0; i < count; ++i) out[i] = data_in_word(&bits[16 * i]);
}

void read_words_expecting(uint32_t first_word, uint32_t count, const uint16_t *expected, uint16_t *out) {
    if (count == 0) return;
    if (!scan_cable_checks()) {
        read_words_pipelined(first_word, count, out);
        return;
    }
    const int settle = settle_cycles();
    boundary_scan_data_in(byte_address(first_word), 0, READ_STROBE, nullptr);
    if (settle) scan_idle(settle);
    for (uint32_t i = 1; i < count; ++i) {
        boundary_scan_data_in_check(byte_address(first_word + i), 0, READ_STROBE, expected[i - 1]);
        if (settle) scan_idle(settle);
    }
    boundary_scan_data_in_check(byte_address(first_word + count - 1), 0, BUS_IDLE, expected[count - 1]);
    scan_flush();
    if (scan_checks_failed()) {
        // The checks say only that a word differs: read them to know which.
        read_words_pipelined(first_word, count, out);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) out[i] = expected[i];
}

uint16_t read_word_cycle(uint32_t word_address) {
    uint16_t w = 0;
    read_words_pipelined(word_address, 1, &w);
    return w;
}

void read_word_cycles(uint32_t word_address, uint16_t *first, uint16_t *second) {
    const int settle = settle_cycles();
    uint8_t bits[32];
    for (int k = 0; k < 2; ++k) {
        boundary_scan_data_in(byte_address(word_address), 0, READ_STROBE, nullptr);
        if (settle) scan_idle(settle);
        boundary_scan_data_in(byte_address(word_address), 0, BUS_IDLE, &bits[16 * k]);
    }
    // Both answers travel together: one round trip behind a link.
    scan_flush();
    *first = data_in_word(&bits[0]);
    *second = data_in_word(&bits[16]);
}
