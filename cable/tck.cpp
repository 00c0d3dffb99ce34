#include "cable/tck.h"

#include "cable/lpt.h"
#include "cable/port.h"
#include "cable/sample_queue.h"
#include "cable/scan_cable.h"
#include "host/clock.h"

int trst_level = 0;

namespace {

// The TDO bits of a local port's queued samples: read at once, handed out
// later in the same order.
SampleQueue local_samples;

inline uint8_t data_byte(int tdi, int tms) {
    return static_cast<uint8_t>((tms ? LPT_TMS : 0) | (tdi ? LPT_TDI : 0) | (trst_level ? LPT_TRST : 0));
}

} // namespace

int tck_cycle(int tdi, int tms, int sample) {
    // TCK rests high between cycles, so the status read here still shows what
    // the target put on TDO at the previous falling edge.
    int tdo = 0;
    if (sample) tdo = (port_read_status() & LPT_STATUS_TDO) ? 1 : 0;
    uint8_t v = data_byte(tdi, tms);
    port_write_data(v);           // falling edge: TMS and TDI take their levels
    port_write_data(v | LPT_TCK); // rising edge: the target samples them
    return tdo;
}

void tck_cycle_queued_sample(int tdi, int tms) {
    if (port.sample) {
        port.sample(port.ctx);
    } else {
        uint8_t tdo = (port_read_status() & LPT_STATUS_TDO) ? 1 : 0;
        local_samples.push(tdo);
    }
    uint8_t v = data_byte(tdi, tms);
    port_write_data(v);
    port_write_data(v | LPT_TCK);
}

int tck_queued_tdo() {
    if (port.read_sample) return (port.read_sample(port.ctx) & LPT_STATUS_TDO) ? 1 : 0;
    if (local_samples.empty()) return 0;
    return local_samples.pop_oldest();
}

void cable_flush() {
    if (scan_cable) scan_cable->flush(scan_cable->ctx);
    port_flush();
}

void trst_drive(int level) {
    trst_level = level;
    if (scan_cable) {
        scan_cable->trst(scan_cable->ctx, level);
        return;
    }
    tck_cycle(0, 0, 0);
}

bool cable_has_trst() { return !scan_cable || !scan_cable->lacks_trst; }

void power_up_reset() {
    if (!cable_has_trst()) {
        trst_drive(0);
        trst_drive(1);
        return;
    }
    trst_drive(0);
    delay_ms(1000);
    // Releasing TRST with TMS low takes the TAP from Test-Logic-Reset to Run-Test/Idle.
    trst_drive(1);
    delay_ms(100);
}

void delay_ms(int32_t ms) {
    // Nothing may sit in a cable's queue while the target is given its time.
    cable_flush();
    uint32_t start = clock_ms();
    // A wait of zero or less is already over at the next reading. The time
    // gone is an unsigned difference, so a clock that wraps still ends the wait.
    uint32_t wait = ms > 0 ? static_cast<uint32_t>(ms) : 0;
    for (uint32_t gone = clock_ms() - start; gone < wait; gone = clock_ms() - start) {
        // A clock that moves on its own lets the processor go meanwhile; a
        // virtual one moves only when read, so it is read until it is over.
        if (clock_source.sleep_ms) clock_source.sleep_ms(clock_source.ctx, wait - gone);
    }
}
