#include "jtag/tdo_captures.h"

unsigned queued_capture_count = 0;

namespace {

// Where each queued sample goes, oldest first, in step with the cable's queue.
uint8_t *destinations[SAMPLE_QUEUE_SIZE];
unsigned first = 0;

void deliver_oldest() {
    uint8_t *dest = destinations[first];
    first = (first + 1) % SAMPLE_QUEUE_SIZE;
    --queued_capture_count;
    int tdo = tck_queued_tdo();
    if (dest) *dest = static_cast<uint8_t>(tdo);
}

} // namespace

void tck_cycle_capture_queued(int tdi, int tms, uint8_t *dest) {
    // A queue that is full takes its oldest answer first: a round trip more,
    // never a lost bit.
    if (queued_capture_count == SAMPLE_QUEUE_SIZE) deliver_oldest();
    destinations[(first + queued_capture_count++) % SAMPLE_QUEUE_SIZE] = dest;
    tck_cycle_queued_sample(tdi, tms);
}

void deliver_captures() {
    while (queued_capture_count > 0) deliver_oldest();
}
