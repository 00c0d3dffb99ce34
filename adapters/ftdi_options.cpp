#include "adapters/ftdi_options.h"

#include "text/number_rule.h"
#include "text/option_list.h"

namespace {

constexpr uint32_t MIN_TCK_HZ = 458; // 30 MHz / 65536, the divisor at its largest

} // namespace

uint16_t mpsse_divisor_for(uint32_t hz) {
    if (hz >= FTDI_MAX_TCK_HZ) return 0;
    uint32_t d = (FTDI_MAX_TCK_HZ + hz - 1) / hz; // the clock never above hz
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
        std::string id = rest.substr(1, comma == std::string::npos ? std::string::npos : comma - 1);
        size_t colon = id.find(':');
        uint32_t vid = 0, pid = 0;
        if (colon == std::string::npos || !parse_address_number(id.substr(0, colon), 0xFFFF, &vid) ||
            !parse_address_number(id.substr(colon + 1), 0xFFFF, &pid)) {
            *error = usage;
            return false;
        }
        out->vid = static_cast<uint16_t>(vid);
        out->pid = static_cast<uint16_t>(pid);
        id_given = true;
        rest = comma == std::string::npos ? "" : rest.substr(comma);
    }
    if (!rest.empty() && (rest[0] != ',' || rest.size() == 1)) {
        *error = usage;
        return false;
    }
    const OptionList list = split_option_list(rest.empty() ? "" : rest.substr(1));
    if (list.fault == OptionListFault::repeated) {
        *error = "flashbox: la opcion " + list.repeated + " se ha dado dos veces en --cable ftdi" + text;
        return false;
    }
    if (list.fault != OptionListFault::none) {
        *error = usage;
        return false;
    }
    for (const OptionItem &option : list.items) {
        const std::string &key = option.key, &value = option.value;
        if (!option.has_value || value.empty()) {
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
            if (!parse_clock_number(value, FTDI_MAX_TCK_HZ, &hz) || hz < MIN_TCK_HZ) {
                *error = "flashbox: tck=" + value +
                         " no vale en --cable ftdi: de 458 a 30000000 Hz, en decimal o con k o M (6000k, 30M)";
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
    if (!id_given) {
        out->vid = out->layout->vid;
        out->pid = out->layout->pid;
    }
    if (!channel_given) out->channel = out->layout->channel;
    if (out->channel == 1 && out->layout->single_channel) {
        *error = std::string("flashbox: la placa ") + out->layout->name + " tiene un solo canal (A); channel=B no vale";
        return false;
    }
    return true;
}
