#pragma once
// A simulated receiver installed as the cable (port and clocks), with its
// flash in a temporary file, a scripted console and program ends caught as
// exceptions. The tool's own state is set as at program start (cell image,
// TRST high, no image open, first_sector 0).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/scripted_console.h"
#include "tests/test_support.h"

// What the L64108 puts on the flash bus right now.
struct SimPinLevels {
    uint32_t address;  // byte-address pins A0..A23
    uint16_t data_out; // levels on its data pins (meaningful when data_driven)
    bool data_driven;  // the L64108 drives the data bus
    bool ce_n, we_n, oe_n;
};

// A write cycle the flash took (at the edge that ended CE# and WE# low together).
struct SimBusWrite {
    uint32_t word_address; // on A0..A18
    uint16_t data;
};

class SimFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Simulator OPTIONs for this fixture, as they follow "sim:FILE," on the
    // command line (e.g. "tdo=high" or "erase-ms=2000,weak=8003").
    virtual std::string sim_options() const { return ""; }

    // The flash array, live.
    uint16_t flash_word(uint32_t word_address) const;
    void set_flash_word(uint32_t word_address, uint16_t value);
    // Replaces one word of the flash's CFI query table (a flash that answers
    // another value, e.g. 0x0151 at 0x10).
    void set_cfi_word(uint32_t word_address, uint16_t value);

    SimPinLevels pins() const;
    std::vector<SimBusWrite> bus_writes() const; // in order, since SetUp
    std::vector<uint64_t> bus_write_times_us() const; // when each of them ended, since SetUp
    std::vector<std::string> faults() const;     // empty when nothing was recorded
    uint64_t sim_time_us() const;                // virtual time since SetUp
    static bool flash_busy();                    // an erase or a program runs in the flash now
    // Every port write, once it has reached the receiver, is also handed to
    // after_write until unwatch_port_writes (kept here, compiled with the
    // optimisation of the code under test: it runs at every TCK edge).
    static void watch_port_writes(std::function<void(uint8_t)> after_write);
    static void unwatch_port_writes();

    // prepare_target, then the check that the TAP rests in Run-Test/Idle with
    // EXTEST loaded: a TAP left out of step by the identification would pass
    // unseen, since the next EXTEST load brings it back.
    void prepare();
    // Fails the test unless the TAP is in Run-Test/Idle with EXTEST current.
    void expect_tap_at_rest(const char *when) const;

    ScriptedConsole con;
    std::string flash_path; // removed in TearDown
    // TearDown checks the TAP's rest too (Test-Logic-Reset after a command's
    // end, else Run-Test/Idle with EXTEST, or IDCODE when nothing followed
    // the identification); a test that leaves it elsewhere on purpose clears
    // this.
    bool tap_rests_at_teardown = true;
};
