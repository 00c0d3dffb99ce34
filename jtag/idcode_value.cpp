/*
 * Scans 32 bits out under IDCODE, flushes so queued captures arrive, then packs them first bit
 * lowest.
 */
#include "jtag/idcode_value.h"

#include "jtag/scan.h"

uint32_t read_idcode() {
    scan_ir(IR_IDCODE);
    uint8_t ones[32];
    uint8_t bits[32];
    for (uint8_t &b : ones) b = 1;
    scan_dr_capture(ones, 32, bits);
    scan_flush();
    uint32_t id = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (bits[bit]) id |= 1u << bit;
    return id;
}
