/*
 * Replays a trace into a BusTrace by mapping each identifier in the header to its bit of the cable
 * byte (tms 1, tck 2, tdi 4, trst 8) and then updating that byte from the value changes.
 */
#include "tests/vcd_bus.h"

#include <cstdio>
#include <fstream>
#include <map>

BusTrace bus_of_vcd(const std::string &vcd) {
    const std::map<std::string, uint8_t> line_bit = {{"tms", 0x01}, {"tck", 0x02}, {"tdi", 0x04}, {"trst", 0x08}};
    std::map<char, uint8_t> bit_of_id;
    std::ifstream in(vcd);
    std::string line;
    while (std::getline(in, line) && line != "$enddefinitions $end") {
        char id = 0;
        char name[16] = {};
        if (std::sscanf(line.c_str(), "$var wire 1 %c %15s $end", &id, name) == 2 && line_bit.count(name))
            bit_of_id[id] = line_bit.at(name);
    }
    BusTrace bus;
    uint8_t value = 0;
    bool changed = false;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            // Written only at the next stamp, so lines that change at the same time reach the bus
            // as one write.
            if (changed) bus.write(value);
            changed = false;
            continue;
        }
        auto b = bit_of_id.find(line.size() > 1 ? line[1] : 0);
        if (b == bit_of_id.end()) continue;
        value = uint8_t(line[0] == '1' ? value | b->second : value & ~b->second);
        changed = true;
    }
    // No stamp follows the last changes to flush them.
    if (changed) bus.write(value);
    return bus;
}
