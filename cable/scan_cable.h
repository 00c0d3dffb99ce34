#pragma once
#include <cstdint>

// A cable that walks the TAP by itself (OpenOCD behind its Tcl server): the
// tool hands it whole scans instead of TCK cycles. While one is installed the
// port is the null port and jtag/scan.h sends every scan here; with none
// installed the cable is bit level and the scans are the tool's own TCK
// cycles.
//
// Every call starts with the TAP in Run-Test/Idle or Test-Logic-Reset and
// leaves it in Run-Test/Idle, except tap_reset (Test-Logic-Reset) and a low
// TRST (held in Test-Logic-Reset).
//
// Bits go one byte per bit (0 or 1), in shift order: element 0 is the first
// bit in at TDI, and after the scan it stands in the stage nearest TDO (cell
// 0 of the boundary register). Captured element k is the level that
// Capture-DR loaded into stage k, the first one out at TDO being element 0.
//
// A cable may queue scans and run them later: the captured bits of a scan are
// in place when flush returns (perhaps sooner), so the caller keeps its tdo
// buffers alive until then. A cable that fails ends the program with its own
// message, as the bit-level cables do; no call reports an error.
struct ScanCable {
    // Test-Logic-Reset by TMS (at least five TMS-high clocks).
    void (*tap_reset)(void *ctx);
    // The TRST line: 0 low (the TAP held in Test-Logic-Reset), 1 high.
    void (*trst)(void *ctx, int level);
    // Loads the 3-bit instruction register; bit 0 of code is shifted first.
    void (*ir_scan)(void *ctx, uint8_t code);
    // Shifts bit_count bits of tdi through the data register that the current
    // instruction selects. tdo null: nothing is captured. Otherwise, with
    // position_count 0, tdo[k] := captured bit k for every k < bit_count; with
    // positions, tdo[i] := captured bit positions[i] for i < position_count
    // (the others need not travel).
    void (*dr_scan)(void *ctx, const uint8_t *tdi, int bit_count, uint8_t *tdo, const uint16_t *positions,
                    int position_count);
    // cycles TCK clocks in Run-Test/Idle.
    void (*idle)(void *ctx, int cycles);
    // Runs everything queued; every tdo of the scans so far is filled.
    void (*flush)(void *ctx);
    void *ctx;

    // Optional: a cable that checks captured bits by itself (an SVF player
    // compares TDO against what it is told to expect). null: the cable
    // captures, and the caller compares.
    //
    // dr_check: a DR scan like dr_scan with positions, whose captured bit
    // positions[i] must equal expected[i] (0 or 1). Nothing is handed back.
    void (*dr_check)(void *ctx, const uint8_t *tdi, int bit_count, const uint16_t *positions, int position_count,
                     const uint8_t *expected) = nullptr;
    // After a flush: whether a check since the last call found another level
    // (the cable then cannot say where: read again to know). Clears it.
    bool (*checks_failed)(void *ctx) = nullptr;
    // Optional: the flash bus rests here (no bus cycle half done), so a cable
    // that plays its queue in pieces may end a piece here.
    void (*bus_rests)(void *ctx) = nullptr;
    // The board carries no TRST line: trst(0) is a reset by TMS, and there
    // is no line to hold low while the target comes up.
    bool lacks_trst = false;
};

// The installed scan-level cable, nullptr for a bit-level one.
extern const ScanCable *scan_cable;

// Installs a copy of cable and the null port; remove_scan_cable goes back to
// bit level (with the null port until a bit-level cable is opened).
void install_scan_cable(const ScanCable &cable);
void remove_scan_cable();
