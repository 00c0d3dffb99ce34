#include "sim/sim_options.h"

#include "sim/program_name.h"

#include <cctype>
#include <cstdlib>

namespace {

constexpr uint32_t FLASH_WORDS = 0x80000;
constexpr uint32_t FLASH_SECTORS = 16;
constexpr uint32_t MAX_ERASE_MS = 3600000; // an hour of simulated time

// Digits only, in the given base, with an optional 0x for base 16; no sign,
// no blanks, and a value that fits in 32 bits.
bool parse_number(const std::string &text, int base, uint32_t *value) {
    std::string digits = text;
    if (base == 16 && digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    if (digits.empty() || digits.size() > 10) return false;
    for (char c : digits) {
        bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                             : (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    unsigned long long v = std::strtoull(digits.c_str(), nullptr, base);
    if (v > 0xFFFFFFFFull) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

struct LoopLine {
    const char *name;
    uint8_t mask;
};
constexpr LoopLine LOOP_LINES[] = {{"TMS", 0x01}, {"TCK", 0x02}, {"TDI", 0x04}, {"TRST", 0x08}};

bool apply(const std::string &option, SimOptions *o, std::string *why) {
    size_t eq = option.find('=');
    std::string key = option.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : option.substr(eq + 1);
    bool has_value = eq != std::string::npos;

    if (key == "noflash" && !has_value) {
        o->flash_present = false;
        return true;
    }
    if (key == "tdo" && has_value) {
        if (value == "high") o->tdo = TdoSource::stuck_high;
        else if (value == "low") o->tdo = TdoSource::stuck_low;
        else return *why = "se espera tdo=high o tdo=low", false;
        return true;
    }
    if (key == "idcode" && has_value) {
        if (!parse_number(value, 16, &o->idcode)) return *why = "se espera un numero hexadecimal de 32 bits", false;
        return true;
    }
    if (key == "erase-ms" && has_value) {
        if (!parse_number(value, 10, &o->erase_ms) || o->erase_ms > MAX_ERASE_MS)
            return *why = "se espera un numero decimal de milisegundos, hasta 3600000", false;
        return true;
    }
    if (key == "weak" && has_value) {
        if (!parse_number(value, 16, &o->weak_word) || o->weak_word >= FLASH_WORDS)
            return *why = "se espera una direccion de palabra hexadecimal de 0 a 7FFFF", false;
        o->has_weak_word = true;
        return true;
    }
    if (key == "slow" && has_value) {
        if (!parse_number(value, 16, &o->slow_word) || o->slow_word >= FLASH_WORDS)
            return *why = "se espera una direccion de palabra hexadecimal de 0 a 7FFFF", false;
        o->has_slow_word = true;
        return true;
    }
    if (key == "dq5" && has_value) {
        if (!parse_number(value, 10, &o->failing_sector) || o->failing_sector >= FLASH_SECTORS)
            return *why = "se espera un numero de sector de 0 a 15", false;
        o->has_failing_sector = true;
        return true;
    }
    if (key == "zeroed" && has_value) {
        if (!parse_number(value, 16, &o->stuck_word) || o->stuck_word >= FLASH_WORDS)
            return *why = "se espera una direccion de palabra hexadecimal de 0 a 7FFFF", false;
        o->has_stuck_word = true;
        return true;
    }
    if (key == "loop" && has_value) {
        for (const LoopLine &l : LOOP_LINES) {
            if (value == l.name) {
                o->tdo = TdoSource::loop_line;
                o->loop_mask = l.mask;
                return true;
            }
        }
        return *why = "se espera loop=TMS, TCK, TDI o TRST", false;
    }
    return *why = "opcion desconocida", false;
}

} // namespace

bool parse_sim_options(const std::string &text, SimOptions *out, std::string *error) {
    SimOptions o;
    if (!text.empty()) {
        size_t start = 0;
        for (;;) {
            size_t comma = text.find(',', start);
            std::string option = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            std::string why;
            if (option.empty()) {
                *error = sim_prefix() + "opcion vacia en el receptor simulado (sobra una coma)";
                return false;
            }
            if (!apply(option, &o, &why)) {
                *error = sim_prefix() + "opcion no valida del receptor simulado: " + option + " (" + why + ")";
                return false;
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    *out = o;
    return true;
}

FlashArgument split_flash_argument(const std::string &text) {
    size_t comma = text.find(',');
    if (comma == std::string::npos) return FlashArgument{text, ""};
    return FlashArgument{text.substr(0, comma), text.substr(comma + 1)};
}
