#include "adapters/cable_svf.h"

#include <cstdio>
#include <vector>

#include "adapters/expected_tdo.h"
#include "cable/scan_cable.h"
#include "recorders/svf_writer.h"

namespace {

// From any state to Test-Logic-Reset, as a player walks it (five TMS-high
// clocks at most).
constexpr uint64_t RESET_TCK = 5;
constexpr int IR_LENGTH = 3;

struct SvfCable {
    bool labels = false;
    uint32_t next_label = 0;
    uint32_t label_step = 0;
};

SvfCable svf_cable;

void svf_tap_reset(void *) { svf_statement("STATE RESET;", RESET_TCK); }

void svf_trst(void *, int level) { svf_statement(level ? "TRST OFF;" : "TRST ON;", 0); }

void svf_ir_scan(void *, uint8_t code) { svf_sir(code, IR_LENGTH); }

void svf_dr_scan(void *, const uint8_t *tdi, int bit_count, uint8_t *tdo, const uint16_t *positions,
                 int position_count) {
    svf_sdr(tdi, bit_count, nullptr, nullptr);
    if (tdo) {
        int n = positions ? position_count : bit_count;
        for (int i = 0; i < n; ++i) tdo[i] = 0;
    }
}

void svf_dr_check(void *, const uint8_t *tdi, int bit_count, const uint16_t *positions, int position_count,
                  const uint8_t *expected) {
    const ExpectedTdo tdo = expected_tdo(bit_count, positions, position_count, expected);
    if (svf_cable.labels) {
        char text[32];
        std::snprintf(text, sizeof text, "verifica %08X", svf_cable.next_label);
        svf_comment(text);
        svf_cable.next_label += svf_cable.label_step;
    }
    svf_sdr(tdi, bit_count, tdo.levels.data(), tdo.mask.data());
}

// The player stops at the first difference: no failure ever comes back.
bool svf_checks_failed(void *) { return false; }

void svf_idle(void *, int cycles) {
    if (cycles > 0) svf_runtest(static_cast<uint64_t>(cycles), 0);
}

void svf_flush(void *) {}

} // namespace

void install_svf_cable() {
    svf_cable = SvfCable{};
    ScanCable cable{svf_tap_reset, svf_trst, svf_ir_scan, svf_dr_scan, svf_idle, svf_flush, nullptr};
    cable.dr_check = svf_dr_check;
    cable.checks_failed = svf_checks_failed;
    install_scan_cable(cable);
}

void svf_label_checks(uint32_t first, uint32_t step) {
    svf_cable.labels = true;
    svf_cable.next_label = first;
    svf_cable.label_step = step;
}
