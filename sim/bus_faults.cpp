/*
 * Reads fault options into masks and line pairs, and applies them to the levels on the flash bus.
 * parse_bus_fault adds to what the BusFaults already holds, so repeated options accumulate.
 * address and data join the shorted lines first and force the held ones afterwards.
 */
#include "sim/bus_faults.h"

namespace {

constexpr int ADDRESS_LINES = 24;
constexpr int DATA_LINES = 16;

// "D11" or "A5": the kind letter and the bit number.
bool parse_line(const std::string &text, char *kind, int *bit) {
    // At most two digits are let through, so n cannot overflow. The outputs are written only once
    // the whole name has passed.
    if (text.size() < 2 || text.size() > 3 || (text[0] != 'A' && text[0] != 'D')) return false;
    int n = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        n = n * 10 + (text[i] - '0');
    }
    // Each line has one spelling: A0 and A10 pass, A05 does not.
    if (text.size() == 3 && text[1] == '0') return false;
    if (n >= (text[0] == 'A' ? ADDRESS_LINES : DATA_LINES)) return false;
    *kind = text[0];
    *bit = n;
    return true;
}

struct CableLine {
    const char *name;
    uint8_t bit; // in the port's data register
};
constexpr CableLine CABLE_LINES[] = {{"TMS", 0x01}, {"TCK", 0x02}, {"TDI", 0x04}, {"TRST", 0x08}};

template <typename T> T joined(T levels, const std::vector<LinePair> &shorts) {
    // Wired-AND: a line that is driven low pulls the other down with it.
    for (int pass = 0; pass < 2; ++pass) // a chain of shorts settles in two passes
        for (const LinePair &s : shorts) {
            const bool low = !((levels >> s.a) & 1) || !((levels >> s.b) & 1);
            if (low) levels = static_cast<T>(levels & ~((T{1} << s.a) | (T{1} << s.b)));
        }
    return levels;
}

} // namespace

uint32_t BusFaults::address(uint32_t pins) const {
    // The high mask is applied last, so a line given both as stuck low and as stuck high or open
    // reads high.
    return (joined(pins, address_shorts) & ~address_low) | address_high;
}

uint16_t BusFaults::data(uint16_t levels) const {
    return static_cast<uint16_t>((joined(levels, data_shorts) & ~data_low) | data_high);
}

// Changes *f only when it returns true and sets *why only when it returns false; the comma
// expressions store the reason and yield false.
bool parse_bus_fault(const std::string &key, const std::string &value, BusFaults *f, std::string *why) {
    char kind = 0, other_kind = 0;
    int bit = 0, other = 0;
    if (key == "stuck") {
        size_t colon = value.find(':');
        // Without a colon the level stays empty, which both checks below refuse, so stuck=A5 is an
        // error and not a default level.
        std::string level = colon == std::string::npos ? "" : value.substr(colon + 1);
        for (const CableLine &c : CABLE_LINES) {
            if (value.substr(0, colon) != c.name || (level != "0" && level != "1")) continue;
            (level == "1" ? f->cable_high : f->cable_low) |= c.bit;
            return true;
        }
        if (!parse_line(value.substr(0, colon), &kind, &bit) || (level != "0" && level != "1"))
            return *why = "se espera stuck=LINEA:0 o stuck=LINEA:1, LINEA de A0 a A23, de D0 a D15, TCK, TMS, TDI o TRST", false;
        uint32_t mask = uint32_t{1} << bit;
        if (kind == 'A') (level == "1" ? f->address_high : f->address_low) |= mask;
        else (level == "1" ? f->data_high : f->data_low) |= static_cast<uint16_t>(mask);
        return true;
    }
    if (key == "open") {
        if (!parse_line(value, &kind, &bit)) return *why = "se espera open=LINEA, de A0 a A23 o de D0 a D15", false;
        // An open line is stored as one held high, the same as stuck at 1. The cable's lines are
        // not accepted here, as parse_line knows only A and D names.
        if (kind == 'A') f->address_high |= uint32_t{1} << bit;
        else f->data_high |= static_cast<uint16_t>(1u << bit);
        return true;
    }
    if (key == "short") {
        size_t colon = value.find(':');
        // Refuses D3:A4 for mixing buses and D3:D3 for joining a line to itself. A third line, as
        // in D3:D4:D5, fails because the text after the first colon is too long for a name.
        if (colon == std::string::npos || !parse_line(value.substr(0, colon), &kind, &bit) ||
            !parse_line(value.substr(colon + 1), &other_kind, &other) || kind != other_kind || bit == other)
            return *why = "se espera short=LINEA:LINEA, dos lineas distintas del mismo bus", false;
        LinePair pair{static_cast<uint8_t>(bit), static_cast<uint8_t>(other)};
        (kind == 'A' ? f->address_shorts : f->data_shorts).push_back(pair);
        return true;
    }
    return *why = "opcion desconocida", false;
}
