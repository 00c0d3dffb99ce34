#pragma once
// How FTDI-based JTAG boards wire their GPIO pins, one row per board, with
// the values of OpenOCD's interface configs for that board
// (/usr/share/openocd/scripts/interface/ftdi/BOARD.cfg). Pins are 16 bits:
// ADBUS0-7 in the low byte, ACBUS0-7 in the high byte. Every board here
// carries JTAG on ADBUS0 TCK, ADBUS1 TDI, ADBUS2 TDO, ADBUS3 TMS.
#include <cstdint>
#include <string>

// A reset line (nTRST, nSRST): the pin that carries its level and the pin
// that enables its driver. When both are the same pin the enable is that
// pin's own direction (an input lets the line float to its pull-up).
struct FtdiResetLine {
    uint16_t data = 0;     // 0: no data pin
    uint16_t enable = 0;   // 0: no enable
    bool enable_low = false; // the enable is active low
    bool wired() const { return data != 0 || enable != 0; }
};

struct FtdiLayout {
    const char *name;
    const char *board;      // as its maker names it
    uint16_t vid, pid;      // the board's USB identity
    int channel;            // 0 A, 1 B: where JTAG is
    bool single_channel;    // an FT232H: channel A only
    uint16_t init_value, init_direction;
    FtdiResetLine trst, srst;
};

extern const FtdiLayout FTDI_LAYOUTS[];
extern const int FTDI_LAYOUT_COUNT;

// The row named name; null when there is none.
const FtdiLayout *find_ftdi_layout(const std::string &name);
// "ft2232h, olimex-arm-usb-ocd-h, ..." for a message.
std::string ftdi_layout_names();

// The GPIO levels and directions with the TRST line at level (0 asserted,
// 1 released, driven high: push-pull, as OpenOCD drives it by default).
void ftdi_set_reset_line(const FtdiResetLine &line, int level, uint16_t *value, uint16_t *direction);
