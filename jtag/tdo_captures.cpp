#include "jtag/tdo_captures.h"

#include "cable/port.h"
#include "cable/tck.h"

namespace {

// Where each queued sample goes, oldest first, in step with the cable's queue.
uint8_t *destinations[SAMPLE_QUEUE_SIZE];
unsigned first = 0;
unsigned count = 0;

void deliver_oldest() {
    uint8_t *dest = destinations[first];
    first = (first + 1) % SAMPLE_QUEUE_SIZE;
    --count;
    int tdo = tck_queued_tdo();
    if (dest) *dest = static_cast<uint8_t>(tdo);
}

} // namespace

void tck_cycle_capture(int tdi, int tms, uint8_t *dest) {
    // A local port answers at once: with nothing queued ahead, the bit goes
    // straight to its place, by the same status read.
    if (!port.sample && count == 0) {
        int tdo = tck_cycle(tdi, tms, 1);
        if (dest) *dest = static_cast<uint8_t>(tdo);
        return;
    }
    // A queue that is full takes its oldest answer first: a round trip more,
    // never a lost bit.
    if (count == SAMPLE_QUEUE_SIZE) deliver_oldest();
    destinations[(first + count++) % SAMPLE_QUEUE_SIZE] = dest;
    tck_cycle_queued_sample(tdi, tms);
}

void deliver_captures() {
    while (count > 0) deliver_oldest();
}
