#include "text/number_rule.h"

namespace {

int digit_value(char c, int base) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    return d < base ? d : -1;
}

// Digits of one base times unit, no more than max. The sum is checked at
// every digit, so no count of digits can overflow it.
bool digits_times(const std::string &digits, int base, uint64_t unit, uint32_t max, uint32_t *value) {
    if (digits.empty()) return false;
    uint64_t v = 0;
    for (char c : digits) {
        int d = digit_value(c, base);
        if (d < 0) return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (v * unit > max) return false;
    }
    *value = static_cast<uint32_t>(v * unit);
    return true;
}

// The unit of a last k or M in either case (kilo and mega, as the shell's
// tools write sizes and frequencies), or 1 with nothing taken off.
uint64_t take_suffix(std::string *digits, uint64_t kilo) {
    if (digits->empty()) return 1;
    char last = digits->back();
    uint64_t unit = last == 'k' || last == 'K' ? kilo : last == 'm' || last == 'M' ? kilo * kilo : 1;
    if (unit != 1) digits->pop_back();
    return unit;
}

} // namespace

bool typed_with_0x(const std::string &text) { return text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

bool parse_address_number(const std::string &text, uint32_t max, uint32_t *value) {
    return digits_times(typed_with_0x(text) ? text.substr(2) : text, 16, 1, max, value);
}

bool parse_length_number(const std::string &text, uint32_t max, uint32_t *value) {
    std::string digits = text;
    uint64_t unit = take_suffix(&digits, 1024);
    if (typed_with_0x(digits)) return digits_times(digits.substr(2), 16, unit, max, value);
    return digits_times(digits, 10, unit, max, value);
}

bool parse_clock_number(const std::string &text, uint32_t max, uint32_t *value) {
    std::string digits = text;
    uint64_t unit = take_suffix(&digits, 1000);
    return digits_times(digits, 10, unit, max, value);
}

bool parse_decimal_number(const std::string &text, uint32_t max, uint32_t *value) {
    return digits_times(text, 10, 1, max, value);
}
