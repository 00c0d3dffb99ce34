#pragma once
// The options of --cable ftdi[:VID:PID][,serial=S][,channel=A|B][,tck=HZ][,layout=NAME].
#include <cstdint>
#include <string>

#include "adapters/ftdi_layouts.h"

constexpr uint32_t FTDI_MAX_TCK_HZ = 30000000; // 60 MHz / 2, the divisor at 0

struct FtdiOptions {
    const FtdiLayout *layout = nullptr;
    uint16_t vid = 0, pid = 0; // the layout's unless given
    std::string serial;        // empty: any
    int channel = 0;           // 0 A, 1 B
    uint32_t tck_hz = FTDI_MAX_TCK_HZ;
};

// False with a one-line Spanish message when the text is not such options.
bool parse_ftdi_options(const std::string &text, FtdiOptions *out, std::string *error);

// The MPSSE clock divisor for at most hz (60 MHz / ((1 + divisor) x 2)),
// and the clock it gives.
uint16_t mpsse_divisor_for(uint32_t hz);
uint32_t mpsse_clock_hz(uint16_t divisor);
