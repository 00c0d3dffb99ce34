#pragma once
// The bench the emulated FT2232H stands on, from the environment of the
// program that loads it:
//   FT2232H_SIM=FLASHFILE[,OPTION...]   the receiver on the channel's pins
//                                       (the options of flashbox's sim: cable)
//   FT2232H_SIM_STATS=FILE              counters, written when the device closes
//                                       (host_bound_peak: the most answer bytes
//                                       that ever waited unread on a channel;
//                                       host_bound_stalls: times an engine
//                                       stopped with 4 KiB of them unread)
//   FT2232H_SIM_CHANNEL=A|B             the channel wired to the receiver (A)
//   FT2232H_SIM_TRST=MASK[,oe=MASK|,noe=MASK]  the GPIO pins (ADBUS | ACBUS << 8)
//                                       that carry nTRST (none: TRST held high)
//   FT2232H_SIM_USB_ID=VID:PID          another identity (0403:6010)
// and, to plant the faults a bench suffers:
//   FT2232H_SIM_SERIALS=S1,S2,...       more adapters (the receiver on the first)
//   FT2232H_SIM_UNPLUG_AFTER=BYTES      the adapter goes away once the host has
//                                       sent that many bytes
//   FT2232H_SIM_DENY=1                  opening the USB node is not permitted
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "usbsim/mpsse_engine.h"

struct BenchCounters {
    uint64_t usb_out_bytes = 0;
    uint64_t usb_in_bytes = 0;
    uint64_t turnarounds = 0;
};

constexpr double TURNAROUND_SECONDS = 125e-6; // one USB microframe

struct EmulatedAdapter {
    std::string serial;
    MpsseEngine channels[2];
    bool has_receiver = false; // the first adapter
    int open_handles = 0;
    // Data the host has asked for since the last read that brought data.
    bool reply_pending[2] = {false, false};
};

struct Bench {
    std::vector<std::unique_ptr<EmulatedAdapter>> adapters;
    uint16_t vid = 0x0403, pid = 0x6010;
    std::string flash_text; // FT2232H_SIM
    std::string stats_path;
    int receiver_channel = 0;
    TrstWiring trst;
    uint64_t unplug_after = 0; // 0: never
    bool unplugged = false;
    bool deny_open = false;
    BenchCounters counters;
    std::unique_ptr<Receiver> receiver;
    uint64_t opened_at_us = 0;
    double time_offset_us = 0; // emulated time = TCK time + this
    bool configured = false;
};

// The bench, configured from the environment on first use.
Bench &bench();

// Opening and closing the adapter with the receiver: the flash file is
// loaded at the first open and written back at the last close, and the
// counters are written then. False (with a line on standard error) when the
// flash file or its options are refused.
bool bench_adapter_opened(EmulatedAdapter &adapter);
void bench_adapter_closed(EmulatedAdapter &adapter);

// Host to adapter and back, on a channel (0 A, 1 B). A write takes what
// the channel's buffer has room for (*taken; less than length when its
// engine stalls, 4 KiB of answers waiting unread). Reads give whole packets
// of at most 512 bytes, each beginning with the two status bytes; as the
// host reads, a stalled engine goes on. False once the adapter is unplugged.
bool bench_write(EmulatedAdapter &adapter, int channel, const uint8_t *data, int length, int *taken);
bool bench_read(EmulatedAdapter &adapter, int channel, uint8_t *buffer, int length, int *got);

void bench_write_stats();
