#pragma once
#include <cstdint>

// The parallel-port cable as the tool drives it: a byte written to the data
// register (TMS, TCK, TDI, TRST on bits 0 to 3) and a byte read from the
// status register (TDO on bit 4). One backend is installed at start-up and
// every TCK cycle goes straight through these two calls.
struct PortBackend {
    void (*write_data)(void *ctx, uint8_t value);
    uint8_t (*read_status)(void *ctx);
    void *ctx;
};

extern PortBackend port;

inline void port_write_data(uint8_t value) { port.write_data(port.ctx, value); }
inline uint8_t port_read_status() { return port.read_status(port.ctx); }

// A port that keeps no wires: writes vanish, the status reads 0.
void install_null_port();
