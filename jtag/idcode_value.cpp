#include "jtag/idcode_value.h"

#include "cable/tck.h"
#include "jtag/tap.h"

uint32_t read_idcode() {
    load_idcode(); // ends in Capture-DR with IDCODE current
    // The first rising edge captures and enters Shift-DR; bit 0 reaches TDO
    // only at the falling edge of the second, so both samples are stale.
    tck_cycle(1, 0, 1);
    tck_cycle(1, 0, 1);
    uint32_t id = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (tck_cycle(1, 0, 1)) id |= 1u << bit;
    tck_cycle(1, 1, 0); // Exit1-DR
    tck_cycle(1, 1, 0); // Update-DR
    for (int i = 0; i < 3; ++i) tck_cycle(1, 0, 0);
    return id;
}
