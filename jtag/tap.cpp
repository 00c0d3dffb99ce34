#include "jtag/tap.h"

#include <cstdint>

#include "cable/scan_cable.h"
#include "cable/tck.h"
#include "jtag/scan.h"
#include "jtag/tap_paths.h"
#include "jtag/tdo_captures.h"
#include "prompt/print.h"

const char EXPECTED_ID_PATTERN[] = "0110 0001001110011101 00000110110 1";

namespace {

constexpr int ID_BITS = 32;

// Position in the identification text of register bit k (bit 0 at 34).
int id_text_position(int bit) {
    int pos = 34 - bit;
    if (bit >= 1) --pos;  // space at 33
    if (bit >= 12) --pos; // space at 21
    if (bit >= 28) --pos; // space at 4
    return pos;
}

// Writes the bits read as the identification text, compares them with the
// pattern and says how it went.
int check_device_id(const uint8_t (&bits)[ID_BITS], const char *pattern) {
    char text[ID_TEXT_SIZE];
    text[4] = text[21] = text[33] = ' ';
    text[35] = '\0';
    bool failed = false;
    for (int bit = 0; bit < ID_BITS; ++bit) {
        int pos = id_text_position(bit);
        text[pos] = bits[bit] ? '1' : '0';
        if (pattern[pos] != '*' && pattern[pos] != text[pos]) failed = true;
    }
    if (failed) {
        console_printf("\nError de lectura de device ID\n");
        console_printf("Verifica los cables de alimentacion\n");
        console_printf("64108: %s\n", text);
        console_printf("Ident: %s\n\n", pattern);
        return -1;
    }
    console_printf("\nIdent: %s ok\n", text);
    return 0;
}

} // namespace

void tap_reset() { scan_tap_reset(); }

void load_idcode() {
    scan_ir(IR_IDCODE);
    tap_walk(IDLE_TO_CAPTURE_DR);
}

int read_device_id(const char *pattern) {
    // The first rising edge captures and enters Shift-DR; bit 0 reaches TDO
    // only at the falling edge of the second, so both samples are stale.
    uint8_t bits[ID_BITS];
    tck_cycle_capture(1, 0, nullptr);
    tck_cycle_capture(1, 0, nullptr);
    for (uint8_t &bit : bits) tck_cycle_capture(1, 0, &bit);
    scan_flush();
    return check_device_id(bits, pattern);
}

void identify_target() {
    if (scan_cable) {
        uint8_t ones[ID_BITS], bits[ID_BITS];
        for (uint8_t &one : ones) one = 1;
        scan_ir(IR_IDCODE);
        scan_dr_capture(ones, ID_BITS, bits);
        scan_flush();
        check_device_id(bits, EXPECTED_ID_PATTERN);
        return;
    }
    load_idcode();
    read_device_id(EXPECTED_ID_PATTERN);
    tap_walk(SHIFT_TO_IDLE);
}

void load_bypass() { scan_ir(IR_BYPASS); }

void load_extest() { scan_ir(IR_EXTEST); }
