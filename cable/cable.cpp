#include "cable/cable.h"

#include <cstdlib>

#include "host/program_end.h"
#include "text/number_rule.h"

bool cable_times_simulated = false;

// A port base is an address: hexadecimal, 0x optional (direct:378 is the
// first parallel port, as direct:0x378). BASE+2 must still be a port.
bool parse_direct_base(const std::string &text, unsigned *base) {
    uint32_t v = 0;
    if (!parse_address_number(text, 0xFFFD, &v) || v == 0) return false;
    *base = v;
    return true;
}

bool is_port_alone(const std::string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}
