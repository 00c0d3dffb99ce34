#include "jtag/tap.h"

#include "cable/tck.h"
#include "prompt/print.h"

const char EXPECTED_ID_PATTERN[] = "0110 0001001110011101 00000110110 1";

namespace {

// Run-Test/Idle, then Select-DR, Select-IR, Capture-IR, Shift-IR, three bits
// (b3 with TMS high into Exit1-IR), Update-IR and back to Run-Test/Idle.
void load_instruction(int b1, int b2, int b3) {
    for (int i = 0; i < 4; ++i) tck_cycle(1, 0, 0);
    tck_cycle(1, 1, 0);
    tck_cycle(1, 1, 0);
    tck_cycle(1, 0, 0);
    tck_cycle(1, 0, 0);
    tck_cycle(b1, 0, 0);
    tck_cycle(b2, 0, 0);
    tck_cycle(b3, 1, 0);
    tck_cycle(1, 1, 0);
    for (int i = 0; i < 3; ++i) tck_cycle(1, 0, 0);
}

// Position in the identification text of register bit k (bit 0 at 34).
int id_text_position(int bit) {
    int pos = 34 - bit;
    if (bit >= 1) --pos;  // space at 33
    if (bit >= 12) --pos; // space at 21
    if (bit >= 28) --pos; // space at 4
    return pos;
}

} // namespace

void tap_reset() {
    for (int i = 0; i < 6; ++i) tck_cycle(1, 1, 0);
}

void load_idcode() {
    load_instruction(1, 0, 1);
    tck_cycle(1, 1, 0); // Select-DR-Scan
    tck_cycle(1, 0, 0); // Capture-DR
}

int read_device_id(const char *pattern) {
    char text[ID_TEXT_SIZE];
    text[4] = text[21] = text[33] = ' ';
    text[35] = '\0';
    // The first rising edge captures and enters Shift-DR; bit 0 reaches TDO
    // only at the falling edge of the second, so both samples are stale.
    tck_cycle(1, 0, 1);
    tck_cycle(1, 0, 1);
    bool failed = false;
    for (int bit = 0; bit < 32; ++bit) {
        int pos = id_text_position(bit);
        text[pos] = tck_cycle(1, 0, 1) ? '1' : '0';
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

void identify_target() {
    load_idcode();
    read_device_id(EXPECTED_ID_PATTERN);
    tck_cycle(1, 1, 0); // Exit1-DR
    tck_cycle(1, 1, 0); // Update-DR
    for (int i = 0; i < 3; ++i) tck_cycle(1, 0, 0);
}

void load_bypass() { load_instruction(1, 1, 1); }

void load_extest() { load_instruction(0, 0, 0); }
