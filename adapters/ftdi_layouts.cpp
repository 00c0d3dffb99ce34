#include "adapters/ftdi_layouts.h"

// The rows copy "ftdi vid_pid", "ftdi channel", "ftdi layout_init" and the
// nTRST / nSRST "ftdi layout_signal" masks of OpenOCD 0.12's configs:
//   ft2232h                minimodule.cfg (FTDI's FT2232H MiniModule, the generic board)
//   olimex-arm-usb-ocd-h   olimex-arm-usb-ocd-h.cfg
//   olimex-arm-usb-tiny-h  olimex-arm-usb-tiny-h.cfg
//   tigard                 tigard.cfg (JTAG on channel B)
//   um232h                 um232h.cfg (FT232H module)
//   c232hm                 c232hm.cfg (FT232H cable)
const FtdiLayout FTDI_LAYOUTS[] = {
    {"ft2232h", "FT2232H MiniModule", 0x0403, 0x6010, 0, false, 0x0008, 0x000b, {}, {0x0020, 0x0020, false}},
    {"olimex-arm-usb-ocd-h", "Olimex ARM-USB-OCD-H", 0x15ba, 0x002b, 0, false, 0x0908, 0x0b1b,
     {0x0100, 0, false}, {0, 0x0200, false}},
    {"olimex-arm-usb-tiny-h", "Olimex ARM-USB-TINY-H", 0x15ba, 0x002a, 0, false, 0x0808, 0x0a1b,
     {0x0100, 0x0100, false}, {0, 0x0200, false}},
    {"tigard", "Tigard V1.1", 0x0403, 0x6010, 1, false, 0x0038, 0x003b, {0x0010, 0, false}, {0x0020, 0, false}},
    {"um232h", "FTDI UM232H", 0x0403, 0x6014, 0, true, 0xfff8, 0xfffb, {0x0100, 0x0100, false},
     {0x0200, 0x0200, false}},
    {"c232hm", "FTDI C232HM", 0x0403, 0x6014, 0, true, 0x4008, 0x400b, {}, {}},
};
const int FTDI_LAYOUT_COUNT = sizeof FTDI_LAYOUTS / sizeof FTDI_LAYOUTS[0];

const FtdiLayout *find_ftdi_layout(const std::string &name) {
    for (const FtdiLayout &l : FTDI_LAYOUTS)
        if (name == l.name) return &l;
    return nullptr;
}

std::string ftdi_layout_names() {
    std::string out;
    for (const FtdiLayout &l : FTDI_LAYOUTS) {
        if (!out.empty()) out += ", ";
        out += l.name;
    }
    return out;
}

void ftdi_set_reset_line(const FtdiResetLine &line, int level, uint16_t *value, uint16_t *direction) {
    if (line.data) *value = static_cast<uint16_t>(level ? *value | line.data : *value & ~line.data);
    if (!line.enable) return;
    if (line.enable == line.data) {
        *direction = static_cast<uint16_t>(*direction | line.enable); // the pin itself drives
        return;
    }
    // A separate driver enable: on while the line is driven. A line with
    // no data pin is only ever pulled low: released, its driver is off.
    bool on = line.data ? true : level == 0;
    bool high = line.enable_low ? !on : on;
    *value = static_cast<uint16_t>(high ? *value | line.enable : *value & ~line.enable);
}
