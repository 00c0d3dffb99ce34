#pragma once
// For the fuzz targets that run whole commands: a fresh simulated receiver
// per input, installed as the cable and the clocks, its flash holding known
// former contents; the tool's program-wide state set as at program start;
// and a scratch file beside which nothing else lives, holding the input as
// an image. Header-only, so that every target builds from its own file and
// fuzz_support.cpp.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "flash/boundary_scan.h"
#include "cable/cable_sim.h"
#include "cable/tck.h"
#include "console/tool_state.h"
#include "host/clock.h"
#include "cable/port.h"
#include "image/image_format.h"
#include "sim/receiver.h"

namespace fuzz_receiver {

constexpr uint32_t FLASH_WORDS = 0x80000;
constexpr uint32_t SECTOR_WORDS = 0x8000;

// What the flash holds before each input; never what an image programs by chance.
inline uint16_t former_word(uint32_t w) { return uint16_t((w * 0x3B1Du) ^ 0x5AC3u ^ (w >> 7)); }

// A new receiver with the former contents, and the tool as at start-up.
inline Receiver &fresh_receiver() {
    static std::unique_ptr<Receiver> receiver;
    receiver = std::make_unique<Receiver>();
    receiver->configure(SimOptions{});
    receiver->set_fault_summary(false);
    uint16_t *flash = receiver->flash().array();
    for (uint32_t w = 0; w < FLASH_WORDS; ++w) flash[w] = former_word(w);
    port = sim_port(receiver.get());
    clock_source = sim_clocks(receiver.get(), 0);
    reset_tool_state();
    return *receiver;
}

// The input written to a scratch file (made once, removed at exit); its name.
inline const std::string &image_from(const uint8_t *data, size_t size) {
    static std::string name = [] {
        char templ[] = "/tmp/flashbox-fuzz-XXXXXX";
        int fd = mkstemp(templ);
        if (fd < 0) std::abort();
        close(fd);
        static std::string path = templ;
        std::atexit([] { unlink(path.c_str()); });
        return path;
    }();
    FILE *f = std::fopen(name.c_str(), "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) std::abort();
    return name;
}

// The header as the image's reader sees it: big-endian fields, missing bytes 0.
inline uint32_t field(const uint8_t *data, size_t size, size_t at) {
    uint32_t v = 0;
    for (size_t i = at; i < at + 4; ++i) v = v << 8 | (i < size ? data[i] : 0);
    return v;
}

inline bool has_magic(const uint8_t *data, size_t size) {
    return size >= 4 && data[0] == 'Q' && data[1] == 'U' && data[2] == 'E' && data[3] == 'N';
}

inline bool ends_with(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace fuzz_receiver
