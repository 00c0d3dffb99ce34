#pragma once
// A flash chip model alone, on a clock of its own that moves one
// microsecond per bus cycle, its faults in a log: for the tests of a part's
// command set cycle by cycle. A GoogleTest fixture, so it lives beside the
// suite rather than in the support library.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "sim/fault_log.h"

struct BusCycle {
    uint32_t address;
    uint16_t data;
};

template <typename Chip> class ClockedChip : public ::testing::Test {
  protected:
    // The chip's constructor arguments (none: the receiver's own part).
    template <typename... Args> explicit ClockedChip(Args &&...args) : f(std::forward<Args>(args)...) {}

    void SetUp() override { f.set_fault_log(&log); }
    void write(std::initializer_list<BusCycle> cycles) {
        for (const BusCycle &c : cycles) f.write(c.address, c.data, ++now);
    }
    uint16_t read(uint32_t address) {
        f.begin_read(++now);
        return f.read(address, now);
    }

    Chip f;
    FaultLog log;
    uint64_t now = 0;
};
