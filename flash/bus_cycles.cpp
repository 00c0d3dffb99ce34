#include "flash/boundary_scan.h"
#include "jtag/scan.h"

// The flash is 16 bits wide: word w sits at byte address 2w, and the
// L64108's byte-address bit 0 stays low.
namespace {
constexpr uint32_t byte_address(uint32_t word_address) { return word_address << 1; }
} // namespace

void bus_write_word(uint32_t word_address, uint16_t data) {
    uint32_t a = byte_address(word_address);
    boundary_scan(a, data, BUS_IDLE, Capture::NONE);      // address and data settle, the bus is driven
    boundary_scan(a, data, WRITE_STROBE, Capture::NONE);  // CE# and WE# low
    boundary_scan(a, data, WRITE_RELEASE, Capture::NONE); // WE# rises: the flash takes the data
    boundary_scan(a, data, BUS_IDLE, Capture::NONE);      // CE# high, bus idle
    scan_bus_rests();
}

void bus_write_word_fast(uint32_t word_address, uint16_t data) {
    // Only safe once a previous cycle has left the bus driven and idle: the
    // first scan moves address, data and both strobes at one update.
    uint32_t a = byte_address(word_address);
    boundary_scan(a, data, WRITE_STROBE, Capture::NONE);
    boundary_scan(a, data, BUS_IDLE, Capture::NONE);
    scan_bus_rests();
}

uint16_t bus_read_word(uint32_t word_address) {
    uint32_t a = byte_address(word_address);
    boundary_scan(a, 0, READ_STROBE, Capture::NONE); // CE# and OE# low, bus released: the flash drives it
    // This scan captures before it updates, so it samples the flash's word
    // while the first scan's levels still hold it on the bus.
    return boundary_scan(a, 0, BUS_IDLE, Capture::DATA_IN);
}
