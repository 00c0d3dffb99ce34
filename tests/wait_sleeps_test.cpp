// The tool's fixed waits: on the host's clock the process sleeps through
// them; on a virtual clock, which moves only when read, they read it until
// the time has passed.
#include <gtest/gtest.h>

#include <cstdint>

#include "cable/tck.h"
#include "host/clock.h"

namespace {

ClockSource counted; // the clock that the counting one reads through
int millis_reads = 0;
uint32_t virtual_ms = 0;

uint32_t counting_millis(void *) {
    ++millis_reads;
    return counted.millis(counted.ctx);
}
uint32_t virtual_millis(void *) {
    ++millis_reads;
    return virtual_ms++;
}
int64_t no_seconds(void *) { return 0; }
uint64_t no_micros(void *) { return 0; }

class Waits : public ::testing::Test {
  protected:
    void TearDown() override { install_host_clocks(); }
};

TEST_F(Waits, SleepOnTheHostsClock) {
    install_host_clocks();
    counted = clock_source;
    clock_source.millis = counting_millis;
    millis_reads = 0;
    const uint32_t start = counted.millis(counted.ctx);
    delay_ms(40);
    const uint32_t gone = counted.millis(counted.ctx) - start;
    EXPECT_GE(gone, 40u);
    EXPECT_LT(millis_reads, 20) << "the clock is read a few times, not spun on";
}

TEST_F(Waits, ReadAVirtualClockUntilTheTimeHasPassed) {
    clock_source = ClockSource{virtual_millis, no_seconds, no_micros, nullptr};
    millis_reads = 0;
    virtual_ms = 0;
    delay_ms(40);
    EXPECT_GE(virtual_ms, 41u);
    EXPECT_LE(millis_reads, 42);
}

} // namespace
