#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Broken lines of the flash bus between the L64108 and the flash, as a bad
// solder joint or a cracked track makes them: the level on the net is what
// both ends see, the chip's data-in cells and the flash's own inputs alike.
//   stuck=D11:0, stuck=A5:1  the line is held at that level
//   open=A17                 nothing drives the flash's input: it floats high,
//                            as the undriven data bus reads all ones
//   short=D3:D4              two lines joined: the low one pulls both down
// Address lines are the L64108's byte-address pins A0..A23 (the flash's word
// address bit n sits on A(n+1)); data lines D0..D15. The cable's lines into
// the chip, TCK, TMS, TDI and TRST, may be stuck too (stuck=TDI:0): their
// bits of the port's data register then never reach the chip.
struct LinePair {
    uint8_t a, b; // bit numbers
};

struct BusFaults {
    uint32_t address_low = 0, address_high = 0; // byte-address pins held low / high
    uint16_t data_low = 0, data_high = 0;
    std::vector<LinePair> address_shorts, data_shorts;
    uint8_t cable_low = 0, cable_high = 0; // data-register bits of the cable lines held low / high

    bool any() const {
        return address_low | address_high | data_low | data_high || !address_shorts.empty() || !data_shorts.empty();
    }
    // The levels on the nets for the levels the driving end puts out.
    uint32_t address(uint32_t pins) const;
    uint16_t data(uint16_t levels) const;
};

// Takes one stuck=, open= or short= option (key and value apart); false with
// the reason when the value names no line or a wrong level.
bool parse_bus_fault(const std::string &key, const std::string &value, BusFaults *faults, std::string *why);
