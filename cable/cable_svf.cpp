#include "cable/cable_svf.h"

#include <vector>

#include "cable/scan_cable.h"
#include "cable/svf_writer.h"

namespace {

// From any state to Test-Logic-Reset, as a player walks it (five TMS-high
// clocks at most).
constexpr uint64_t RESET_TCK = 5;
constexpr int IR_LENGTH = 3;

struct SvfCable {
    std::vector<uint16_t> expected;
    size_t next = 0;
};

SvfCable svf_cable;

void svf_tap_reset(void *) { svf_statement("STATE RESET;", RESET_TCK); }

void svf_trst(void *, int level) { svf_statement(level ? "TRST OFF;" : "TRST ON;", 0); }

void svf_ir_scan(void *, uint8_t code) { svf_sir(code, IR_LENGTH); }

void svf_dr_scan(void *, const uint8_t *tdi, int bit_count, uint8_t *tdo, const uint16_t *positions,
                 int position_count) {
    if (!tdo || svf_cable.next >= svf_cable.expected.size()) {
        svf_sdr(tdi, bit_count, nullptr, nullptr);
        if (tdo) {
            int n = positions ? position_count : bit_count;
            for (int i = 0; i < n; ++i) tdo[i] = 0;
        }
        return;
    }
    uint16_t value = svf_cable.expected[svf_cable.next++];
    std::vector<uint8_t> levels(static_cast<size_t>(bit_count), 0), mask(static_cast<size_t>(bit_count), 0);
    int n = positions ? position_count : bit_count;
    for (int i = 0; i < n && i < 16; ++i) {
        int k = positions ? positions[i] : i;
        levels[static_cast<size_t>(k)] = (value >> i) & 1;
        mask[static_cast<size_t>(k)] = 1;
        tdo[i] = levels[static_cast<size_t>(k)];
    }
    svf_sdr(tdi, bit_count, levels.data(), mask.data());
}

void svf_idle(void *, int cycles) {
    if (cycles > 0) svf_runtest(static_cast<uint64_t>(cycles), 0);
}

void svf_flush(void *) {}

} // namespace

void install_svf_cable() {
    svf_cable = SvfCable{};
    install_scan_cable(ScanCable{svf_tap_reset, svf_trst, svf_ir_scan, svf_dr_scan, svf_idle, svf_flush, nullptr});
}

void svf_expect_captures(const uint16_t *values, size_t count) {
    svf_cable.expected.assign(values, values + count);
    svf_cable.next = 0;
}
