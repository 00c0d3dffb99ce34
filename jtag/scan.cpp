#include "jtag/scan.h"

#include "cable/instruction_cache.h"
#include "cable/port.h"
#include "cable/scan_cable.h"
#include "cable/tck.h"
#include "jtag/tap_paths.h"
#include "jtag/tdo_captures.h"

namespace {

// The instruction the TAP holds, so that a boundary scan loads EXTEST only
// when something else came in between: always on a scan-level cable; on a
// bit-level one only for the commands for scripts (scan_keep_extest), as the
// menu's traffic reloads it after every scan.
InstructionCache instruction;
bool extest_kept = false;

constexpr int IR_LENGTH = 3;

void bit_level_ir(IrCode ir) {
    tap_walk(SETTLE_IN_IDLE);
    tap_walk(IDLE_TO_SHIFT_IR);
    for (int i = 0; i < IR_LENGTH; ++i) {
        // The last bit goes in with TMS high, on the way to Exit1-IR.
        tck_cycle((ir.code >> i) & 1, i == IR_LENGTH - 1, 0);
    }
    tap_walk(EXIT1_TO_IDLE);
}

// Which cycles sample: none, all (with the lead-in), or only the positions.
enum class Sampling { NONE, ALL, AT_POSITIONS };

void bit_level_dr(const uint8_t *tdi, int bit_count, Sampling sampling, const uint16_t *positions,
                  int position_count, uint8_t *tdo) {
    tap_walk(SETTLE_IN_IDLE);
    tap_walk(IDLE_TO_SHIFT_DR);
    // The register shifts bit_count + 1 times: the lead-in bit goes in first
    // and falls out at the end, so bit k lands in stage k. Each sample shows
    // the stage presented at the previous falling edge, so the lead-in's
    // sample is Capture-DR's idle TDO and the one taken while sending bit k
    // is captured bit k.
    const int last = bit_count - 1;
    switch (sampling) {
    case Sampling::NONE:
        tck_cycle(1, 0, 0);
        for (int k = 0; k < last; ++k) tck_cycle(tdi[k], 0, 0);
        tck_cycle(tdi[last], 1, 0); // Exit1-DR
        break;
    case Sampling::ALL:
        if (!port.sample) {
            // A local port: each sample is read where it is taken, and the
            // bits go straight to their place. Decided once per scan, so the
            // 373 cycles skip tck_cycle_capture's test of the queue.
            deliver_captures();
            tck_cycle(1, 0, 1);
            for (int k = 0; k < last; ++k) tdo[k] = static_cast<uint8_t>(tck_cycle(tdi[k], 0, 1));
            tdo[last] = static_cast<uint8_t>(tck_cycle(tdi[last], 1, 1));
            break;
        }
        tck_cycle_capture(1, 0, nullptr);
        for (int k = 0; k < last; ++k) tck_cycle_capture(tdi[k], 0, &tdo[k]);
        tck_cycle_capture(tdi[last], 1, &tdo[last]);
        break;
    case Sampling::AT_POSITIONS: {
        tck_cycle(1, 0, 0);
        int next = 0;
        for (int k = 0; k <= last; ++k) {
            int tms = k == last ? 1 : 0;
            if (next < position_count && positions[next] == k) tck_cycle_capture(tdi[k], tms, &tdo[next++]);
            else tck_cycle(tdi[k], tms, 0);
        }
        break;
    }
    }
    tap_walk(EXIT1_TO_IDLE);
}

void dr(const uint8_t *tdi, int bit_count, Sampling sampling, const uint16_t *positions, int position_count,
        uint8_t *tdo) {
    if (bit_count <= 0) return;
    if (scan_cable) {
        scan_cable->dr_scan(scan_cable->ctx, tdi, bit_count, sampling == Sampling::NONE ? nullptr : tdo,
                            sampling == Sampling::AT_POSITIONS ? positions : nullptr,
                            sampling == Sampling::AT_POSITIONS ? position_count : 0);
        return;
    }
    bit_level_dr(tdi, bit_count, sampling, positions, position_count, tdo);
}

void extest_after_boundary_scan() {
    if ((scan_cable || extest_kept) && instruction.holds(IR_EXTEST.code)) return;
    scan_ir(IR_EXTEST);
}

} // namespace

void scan_tap_reset() {
    instruction.forget();
    // Every command of the menu begins here: its traffic reloads EXTEST.
    extest_kept = false;
    if (scan_cable) {
        scan_cable->tap_reset(scan_cable->ctx);
        return;
    }
    tap_walk(ANY_TO_TEST_LOGIC_RESET);
}

void scan_keep_extest() { extest_kept = true; }

bool scan_reloads_extest() { return !scan_cable && !extest_kept; }

void scan_trst(int level) {
    if (level == 0) instruction.forget();
    trst_drive(level);
}

void scan_ir(IrCode ir) {
    // Sent every time: a scan-level cable leaves a repeat out itself, and
    // the menu's bit-level traffic reloads EXTEST after every scan.
    instruction.load(ir.code);
    if (scan_cable) {
        scan_cable->ir_scan(scan_cable->ctx, ir.code);
        return;
    }
    bit_level_ir(ir);
}

void scan_dr(const uint8_t *tdi, int bit_count) { dr(tdi, bit_count, Sampling::NONE, nullptr, 0, nullptr); }

void scan_dr_capture(const uint8_t *tdi, int bit_count, uint8_t *tdo) {
    dr(tdi, bit_count, tdo ? Sampling::ALL : Sampling::NONE, nullptr, 0, tdo);
}

void scan_dr_capture_at(const uint8_t *tdi, int bit_count, const uint16_t *positions, int position_count,
                        uint8_t *tdo) {
    dr(tdi, bit_count, tdo ? Sampling::AT_POSITIONS : Sampling::NONE, positions, position_count, tdo);
}

void scan_boundary(const uint8_t *cells, int cell_count, uint8_t *captured) {
    scan_dr_capture(cells, cell_count, captured);
    extest_after_boundary_scan();
}

void scan_boundary_at(const uint8_t *cells, int cell_count, const uint16_t *positions, int position_count,
                      uint8_t *captured) {
    scan_dr_capture_at(cells, cell_count, positions, position_count, captured);
    extest_after_boundary_scan();
}

bool scan_cable_checks() { return scan_cable && scan_cable->dr_check && scan_cable->checks_failed; }

void scan_boundary_check_at(const uint8_t *cells, int cell_count, const uint16_t *positions, int position_count,
                            const uint8_t *expected) {
    if (cell_count <= 0 || !scan_cable_checks()) return;
    scan_cable->dr_check(scan_cable->ctx, cells, cell_count, positions, position_count, expected);
    extest_after_boundary_scan();
}

bool scan_checks_failed() { return scan_cable_checks() && scan_cable->checks_failed(scan_cable->ctx); }

void scan_bus_rests() {
    if (scan_cable && scan_cable->bus_rests) scan_cable->bus_rests(scan_cable->ctx);
}

void scan_idle(int cycles) {
    if (scan_cable) {
        scan_cable->idle(scan_cable->ctx, cycles);
        return;
    }
    for (int i = 0; i < cycles; ++i) tck_cycle(1, 0, 0);
}

void scan_flush() {
    cable_flush();
    deliver_captures();
}
