#pragma once
#include <cstdint>

// The scan level: what flash/ and the layers above ask of the TAP. On a
// bit-level cable every call is the tool's own TCK cycles, the TAP sequences
// of the menu cycle for cycle; on a scan-level cable (cable/scan_cable.h)
// each goes to the cable. The chain holds the L64108 alone.
//
// Bits go one byte per bit (0 or 1) in shift order, as in scan_cable.h:
// element 0 goes in first and ends in the stage nearest TDO.

// To Test-Logic-Reset leaves the menu's way of reloading EXTEST after every
// boundary scan in force on a bit-level cable; after scan_keep_extest (the
// commands for scripts, once their TAP is reset) a bit-level cable keeps
// EXTEST loaded between boundary scans as a scan-level one does, until the
// next reset. scan_reloads_extest: whether a boundary scan is followed by
// the 15-cycle reload.
void scan_keep_extest();
bool scan_reloads_extest();

// A 3-bit instruction. Bit 0 of code is shifted first and ends in the IR
// stage nearest TDO.
struct IrCode {
    uint8_t code;
};
constexpr IrCode ir_in_shift_order(int first, int second, int third) {
    return IrCode{static_cast<uint8_t>((first ? 1 : 0) | (second ? 2 : 0) | (third ? 4 : 0))};
}
constexpr IrCode IR_EXTEST = ir_in_shift_order(0, 0, 0); // the boundary register drives the pins
constexpr IrCode IR_IDCODE = ir_in_shift_order(1, 0, 1); // the 32-bit identification register
constexpr IrCode IR_BYPASS = ir_in_shift_order(1, 1, 1); // the 1-bit bypass register

// To Test-Logic-Reset (bit level: six TCK cycles with TMS high).
void scan_tap_reset();

// The TRST line (0 low: TAP held in Test-Logic-Reset, 1 high). Bit level: the
// level goes out with one TCK cycle, TMS and TDI low.
void scan_trst(int level);

// Loads an instruction, from and back to Run-Test/Idle (bit level: the
// 15-cycle instruction load).
void scan_ir(IrCode ir);

// A data-register scan of bit_count bits, from and back to Run-Test/Idle.
// Bit level, 12 + bit_count cycles: four in Run-Test/Idle, to Shift-DR (its
// edge captures), a lead-in bit of 1, the bits (the last with TMS high into
// Exit1-DR), Update-DR and three cycles in Run-Test/Idle. The lead-in makes
// the sample taken while bit k goes in the captured bit k.
//
// Captured bits are in place after the next scan_flush (perhaps sooner);
// until then tdo must stay valid. positions: ascending bit numbers; only
// those are sampled, tdo[i] receiving captured bit positions[i].
void scan_dr(const uint8_t *tdi, int bit_count);
void scan_dr_capture(const uint8_t *tdi, int bit_count, uint8_t *tdo);
void scan_dr_capture_at(const uint8_t *tdi, int bit_count, const uint16_t *positions, int position_count,
                        uint8_t *tdo);

// The boundary register under EXTEST: the DR scan, leaving EXTEST current.
// A bit-level cable reloads EXTEST after every scan (15 cycles), whatever was
// current, unless scan_keep_extest; on a scan-level cable one load after a
// reset or another instruction is enough. captured may be null (no capture).
void scan_boundary(const uint8_t *cells, int cell_count, uint8_t *captured);
// The same, sampling TDO only at the given cells (ascending): a read scan
// needs the 16 data-in cells alone.
void scan_boundary_at(const uint8_t *cells, int cell_count, const uint16_t *positions, int position_count,
                      uint8_t *captured);

// Whether the cable checks captured bits by itself (scan_cable.h).
bool scan_cable_checks();

// A boundary scan like scan_boundary_at whose captured bits must read
// expected[i] (0 or 1) at positions[i]. On a cable that checks by itself the
// levels go to the cable and nothing comes back: scan_checks_failed tells,
// after scan_flush, whether any differed. Only call it when
// scan_cable_checks() is true.
void scan_boundary_check_at(const uint8_t *cells, int cell_count, const uint16_t *positions, int position_count,
                            const uint8_t *expected);
// After scan_flush: whether a check since the last call found another level.
bool scan_checks_failed();

// The flash bus rests: no bus cycle is half done. A cable that plays its
// queue in pieces may end one here; nothing on a bit-level cable.
void scan_bus_rests();

// cycles TCK clocks in Run-Test/Idle (bit level: TMS low, TDI high).
void scan_idle(int cycles);

// Sends what is queued and puts every captured bit in place; call it before
// a decision on captured data.
void scan_flush();
