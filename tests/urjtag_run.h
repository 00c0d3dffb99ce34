#pragma once
// UrJTAG 0.10 ("jtag", Debian package urjtag) as an independent reader of
// the simulated receiver: its parallel-port cable driver on a fake
// /dev/parport0 that tests/peers/urjtag/ppdev_rbb_shim.c turns into
// remote_bitbang to a receiver-sim. What it printed is read back here.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// Whether a jtag program is on the PATH.
bool have_urjtag();

// The CPU this process runs on now, or -1 when it cannot be told.
int current_cpu();

// Binds pid (0: this process) to cpu; nothing when cpu < 0. Every TDO
// sample of UrJTAG is a round trip to receiver-sim, several times slower
// between two CPUs than on one.
void pin_to_cpu(pid_t pid, int cpu);

struct UrjtagRun {
    int status = -1; // jtag's exit status, 128 + N for a signal, -1 when it was stopped at the bound
    std::string log; // its standard output and error
};

// Writes dir/cmds.urj (the cable, detect, the L64108 description, the
// flash bus, detectflash 0, then commands, then quit) and runs jtag on it in
// dir, talking to receiver-sim on 127.0.0.1:port, on cpu (anywhere when
// cpu < 0), stopped after timeout_ms.
UrjtagRun run_urjtag(const std::string &dir, unsigned port, const std::vector<std::string> &commands, int cpu,
                     int timeout_ms);

struct UrjtagRegion {
    uint32_t block_bytes;
    uint32_t blocks;
    bool operator==(const UrjtagRegion &) const = default;
};

// What detectflash printed of the flash's CFI query.
struct UrjtagFlash {
    bool found = false;       // the query and the region count were printed
    uint32_t size_bytes = 0;  // "Device Size"
    uint16_t command_set = 0; // "Primary Algorithm Command Set": 2 AMD, 3 Intel
    uint32_t buffer_bytes = 0; // "Maximum number of bytes in multi-byte program", 0 for 1 (no buffer)
    std::vector<UrjtagRegion> regions; // in the order UrJTAG lists them
};
UrjtagFlash urjtag_flash(const std::string &log);

// "65536x15, 32768x1": as flashbox info writes its regions line.
std::string regions_text(const std::vector<UrjtagRegion> &regions);

// The lines "error: ..." of the log, but the one detect always prints for
// the L64108's part file, which is left out on purpose (see
// tests/peers/urjtag/parts/datadir/lsi/l64108/STEPPINGS).
std::vector<std::string> urjtag_errors(const std::string &log);

// Every peek's byte address and word, in the order printed.
struct UrjtagPeek {
    uint32_t address;
    uint16_t word;
};
std::vector<UrjtagPeek> urjtag_peeks(const std::string &log);
