/*
 * Parses the text that follows ftdi in the cable option, and converts between TCK frequencies and
 * clock divisors. Parsing starts from defaults, takes an optional :VID:PID, then reads comma-led
 * key=value pairs from left to right, a repeated key replacing the earlier value. Identity and
 * channel come from the layout only after the loop, so the options may stand in any order.
 */
#include "cable/ftdi_options.h"

#include <cctype>
#include <cstdlib>

namespace {

constexpr uint32_t MIN_TCK_HZ = 458; // 30 MHz / 65536, the divisor at its largest

bool hex16(const std::string &text, uint16_t *v) {
    // Four digits at most keep the value within 16 bits.
    if (text.empty() || text.size() > 4) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    *v = static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

bool decimal(const std::string &text, uint32_t *v) {
    // Nine digits always fit 32 bits, so the conversion cannot overflow; the caller checks the
    // range.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *v = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

} // namespace

uint16_t mpsse_divisor_for(uint32_t hz) {
    if (hz >= FTDI_MAX_TCK_HZ) return 0;
    // Rounds the division up: 7000000 Hz gives d = 5, divisor 4 and a real clock of 6000000 Hz. hz
    // must not be 0, which the parser's minimum ensures.
    uint32_t d = (FTDI_MAX_TCK_HZ + hz - 1) / hz; // the clock never above hz
    // Below the minimum the largest divisor is used, and the clock is then faster than hz.
    return static_cast<uint16_t>(d > 65536 ? 65535 : d - 1);
}

uint32_t mpsse_clock_hz(uint16_t divisor) { return FTDI_MAX_TCK_HZ / (1u + divisor); }

bool parse_ftdi_options(const std::string &text, FtdiOptions *out, std::string *error) {
    const std::string usage = "flashbox: se espera --cable ftdi[:VID:PID][,serial=S][,channel=A|B][,tck=HZ]"
                              "[,layout=NOMBRE], no ftdi" + text;
    *out = FtdiOptions{};
    out->layout = &FTDI_LAYOUTS[0];
    std::string rest = text;
    bool id_given = false, channel_given = false;
    if (!rest.empty() && rest[0] == ':') {
        size_t comma = rest.find(',');
        // With ":0403:6010,tck=1000" the comma is at index 10, so id takes the 9 characters after
        // the first colon.
        std::string id = rest.substr(1, comma == std::string::npos ? std::string::npos : comma - 1);
        size_t colon = id.find(':');
        if (colon == std::string::npos || !hex16(id.substr(0, colon), &out->vid) ||
            !hex16(id.substr(colon + 1), &out->pid)) {
            *error = usage;
            return false;
        }
        id_given = true;
        // The comma stays in rest because the loop expects one before each option.
        rest = comma == std::string::npos ? "" : rest.substr(comma);
    }
    while (!rest.empty()) {
        if (rest[0] != ',') {
            *error = usage;
            return false;
        }
        size_t next = rest.find(',', 1);
        std::string option = rest.substr(1, next == std::string::npos ? std::string::npos : next - 1);
        rest = next == std::string::npos ? "" : rest.substr(next);
        size_t eq = option.find('=');
        // Splits at the first equals sign, so a value may itself contain one.
        std::string key = option.substr(0, eq), value = eq == std::string::npos ? "" : option.substr(eq + 1);
        if (eq == std::string::npos || value.empty()) {
            *error = usage;
            return false;
        }
        if (key == "serial") {
            out->serial = value;
        } else if (key == "channel" && (value == "A" || value == "B")) {
            out->channel = value == "A" ? 0 : 1;
            channel_given = true;
        } else if (key == "tck") {
            uint32_t hz = 0;
            if (!decimal(value, &hz) || hz < MIN_TCK_HZ || hz > FTDI_MAX_TCK_HZ) {
                *error = "flashbox: tck=" + value + " no vale en --cable ftdi: de 458 a 30000000 Hz";
                return false;
            }
            out->tck_hz = hz;
        } else if (key == "layout") {
            out->layout = find_ftdi_layout(value);
            if (!out->layout) {
                *error = "flashbox: placa desconocida en --cable ftdi,layout=" + value + " (hay: " + ftdi_layout_names() + ")";
                return false;
            }
        } else {
            *error = usage;
            return false;
        }
    }
    // An identity given in the text wins over the layout's.
    if (!id_given) {
        out->vid = out->layout->vid;
        out->pid = out->layout->pid;
    }
    if (!channel_given) out->channel = out->layout->channel;
    // Tested once both channel and layout are final, whichever was written first.
    if (out->channel == 1 && out->layout->single_channel) {
        *error = std::string("flashbox: la placa ") + out->layout->name + " tiene un solo canal (A); channel=B no vale";
        return false;
    }
    return true;
}
