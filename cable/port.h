#pragma once
#include <cstdint>

// The parallel-port cable as the tool drives it: a byte written to the data
// register (TMS, TCK, TDI, TRST on bits 0 to 3) and a byte read from the
// status register (TDO on bit 4). One backend is installed at start-up and
// every TCK cycle goes straight through these calls.
//
// A cable behind a link (remote:) also queues: sample asks for a status read
// at this point of the write stream and read_sample collects the oldest
// answer later, so a whole scan's TDO bits cost one round trip; flush sends
// whatever is queued. A local port leaves the three null: its samples are
// plain status reads, taken at once (see tck.h).
struct PortBackend {
    void (*write_data)(void *ctx, uint8_t value);
    uint8_t (*read_status)(void *ctx); // a read now: behind a link, everything queued goes first
    void *ctx;
    void (*sample)(void *ctx) = nullptr;         // queue one status read
    uint8_t (*read_sample)(void *ctx) = nullptr; // the oldest queued status byte
    void (*flush)(void *ctx) = nullptr;          // send what is queued, wait for nothing
};

extern PortBackend port;

inline void port_write_data(uint8_t value) { port.write_data(port.ctx, value); }
inline uint8_t port_read_status() { return port.read_status(port.ctx); }
inline void port_flush() {
    if (port.flush) port.flush(port.ctx);
}

// A port that keeps no wires: writes vanish, the status reads 0.
void install_null_port();
