#pragma once
// A simulated receiver carrying the flash part its options name, driven
// through boundary scans under EXTEST as a cable would, for the tests of the
// parts' command sets.
#include <gtest/gtest.h>

#include <string>

#include "sim/receiver.h"
#include "tests/sim_jtag.h"

class PartBusTest : public ::testing::Test {
  protected:
    // Options as after "sim:FILE,"; block erases take 1 ms unless they say otherwise.
    void open(std::string options) {
        if (options.find("erase-ms=") == std::string::npos) options += options.empty() ? "erase-ms=1" : ",erase-ms=1";
        SimOptions o;
        std::string error;
        ASSERT_TRUE(parse_sim_options(options, &o, &error)) << error;
        r.configure(o);
        simjtag::start_extest(r);
    }
    void write(uint32_t word, uint16_t data) { simjtag::bus_write(r, word, data); }
    uint16_t read(uint32_t word) { return simjtag::bus_read(r, word); }
    uint16_t *cells() { return r.flash().array(); }
    uint32_t words() { return r.flash().words(); }
    void unlock_amd() {
        write(0x555, 0xAA);
        write(0x2AA, 0x55);
    }

    Receiver r;
};
