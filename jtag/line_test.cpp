#include "jtag/line_test.h"

#include <cstdint>

#include "cable/lpt.h"
#include "cable/tck.h"
#include "prompt/input.h"
#include "prompt/print.h"
#include "cable/port.h"
#include "cable/scan_cable.h"

// TCK and TDI start high; TMS is always set at the start of its own step.
int test_tms_level = 0;
int test_tck_level = 1;
int test_tdi_level = 1;

void init_line_test_levels() {
    test_tms_level = 0;
    test_tck_level = 1;
    test_tdi_level = 1;
}

namespace {

struct LineCheck {
    int *level;
    const char *prompt;
    const char *ok;
    const char *low_failed;  // TDO high while the line is low
    const char *high_failed; // TDO low while the line is high
};

// Checked in this order; TRST's level is trst_level itself. Only TMS tells
// its two failures apart ("non ok" for the low check).
const LineCheck LINE_CHECKS[] = {
    {&test_tms_level, "Conecta TMS a DTO y presiona una tecla\n", "TMS : ok\n", "TMS : non ok\n", "TMS : no ok\n"},
    {&test_tck_level, "Conecta TCK a DTO y presiona una tecla\n", "TCK : ok\n", "TCK : no ok\n", "TCK : no ok\n"},
    {&test_tdi_level, "Conecta TDI a DTO y presiona una tecla\n", "TDI : ok\n", "TDI : no ok\n", "TDI : no ok\n"},
    {&trst_level, "Conecta TRST a DTO y presiona una tecla\n", "TRST: ok\n", "TRST: no ok\n", "TRST: no ok\n"},
};

// Puts all four levels on the data register at once and reads TDO back
// straight away: the line under test is static, so no settling wait is taken.
void drive_levels() {
    uint8_t v = static_cast<uint8_t>((test_tms_level ? LPT_TMS : 0) | (test_tck_level ? LPT_TCK : 0) |
                                     (test_tdi_level ? LPT_TDI : 0) | (trst_level ? LPT_TRST : 0));
    port_write_data(v);
}

bool drive_and_read_tdo() {
    drive_levels();
    return (port_read_status() & LPT_STATUS_TDO) != 0;
}

} // namespace

void cable_line_test() {
    // A cable that scans by itself has no line that the tool could drive alone.
    if (scan_cable) {
        console_printf("\nEl test de la interface necesita un cable de puerto paralelo\n");
        return;
    }
    console_printf("\nTest de la interface\n");
    for (const LineCheck &line : LINE_CHECKS) {
        console_printf("%s", line.prompt);
        read_key(); // any key: the user has moved the loop to this line
        *line.level = 0;
        if (drive_and_read_tdo()) {
            // TDO does not follow the line; it stays low for the checks
            // that follow (TRST is released when the test ends).
            console_printf("%s", line.low_failed);
            continue;
        }
        *line.level = 1;
        console_printf("%s", drive_and_read_tdo() ? line.ok : line.high_failed);
    }
    // A failed TRST check left TRST low, which holds the target's TAP in
    // reset: every later command would find no device ID. The test ends with
    // TRST released, whatever it found.
    if (trst_level != 1) {
        trst_level = 1;
        drive_levels();
    }
}
