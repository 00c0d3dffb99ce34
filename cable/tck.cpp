#include "cable/tck.h"

#include "cable/lpt.h"
#include "host/clock.h"
#include "cable/port.h"

int trst_level = 0;

int tck_cycle(int tdi, int tms, int sample) {
    // TCK rests high between cycles, so the status read here still shows what
    // the target put on TDO at the previous falling edge.
    int tdo = 0;
    if (sample) tdo = (port_read_status() & LPT_STATUS_TDO) ? 1 : 0;
    uint8_t v = static_cast<uint8_t>((tms ? LPT_TMS : 0) | (tdi ? LPT_TDI : 0) | (trst_level ? LPT_TRST : 0));
    port_write_data(v);           // falling edge: TMS and TDI take their levels
    port_write_data(v | LPT_TCK); // rising edge: the target samples them
    return tdo;
}

void power_up_reset() {
    trst_level = 0;
    tck_cycle(0, 0, 0);
    delay_ms(1000);
    trst_level = 1;
    // Releasing TRST with TMS low takes the TAP from Test-Logic-Reset to Run-Test/Idle.
    tck_cycle(0, 0, 0);
    delay_ms(100);
}

void delay_ms(int32_t ms) {
    uint32_t start = clock_ms();
    // A wait of zero or less is already over at the next reading. The time
    // gone is an unsigned difference, so a clock that wraps still ends the wait.
    uint32_t wait = ms > 0 ? static_cast<uint32_t>(ms) : 0;
    while (clock_ms() - start < wait) {
    }
}
