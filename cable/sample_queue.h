#pragma once
#include <cstdint>

#include "cable/tck.h"

// Status bytes of queued TDO samples, oldest first: the answers a cable
// behind a link has received, those a trace has recorded, a local port's
// reads taken at once. Never more than SAMPLE_QUEUE_SIZE wait; a push onto a
// full queue drops the oldest.
struct SampleQueue {
    uint8_t bytes[SAMPLE_QUEUE_SIZE];
    unsigned first = 0;
    unsigned count = 0;

    bool empty() const { return count == 0; }
    void clear() { first = count = 0; }
    void push(uint8_t status) {
        bytes[(first + count) % SAMPLE_QUEUE_SIZE] = status;
        if (count < SAMPLE_QUEUE_SIZE) ++count;
        else first = (first + 1) % SAMPLE_QUEUE_SIZE;
    }
    uint8_t pop_oldest() {
        uint8_t status = bytes[first];
        first = (first + 1) % SAMPLE_QUEUE_SIZE;
        --count;
        return status;
    }
    uint8_t pop_newest() {
        --count;
        return bytes[(first + count) % SAMPLE_QUEUE_SIZE];
    }
};
