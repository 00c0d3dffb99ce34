#pragma once
#include <cstdint>

// The image of the L64108's 372-cell boundary register; cell 0 is the stage
// nearest TDO. Changed only by boundary_scan, never set back during a run.
constexpr int BOUNDARY_CELL_COUNT = 372;
extern uint8_t boundary_cells[BOUNDARY_CELL_COUNT];

constexpr int CELL_DBUS_RELEASE_A = 29;
constexpr int CELL_DBUS_RELEASE_B = 53;
constexpr int CELL_OE_N = 97;
constexpr int CELL_WE_N = 215;
constexpr int CELL_CE_N = 246;

extern const uint16_t ADDRESS_CELLS[24];
extern const uint16_t DATA_OUT_CELLS[16];
extern const uint16_t DATA_IN_CELLS[16];

// Sets boundary_cells to the power-up image (program start, and tests).
void init_boundary_cells();

// A pin level as a boundary cell drives it.
enum class Level : uint8_t { LOW = 0, HIGH = 1 };

// The flash's three strobes, all active low, as one scan puts them on the
// pins: CE#, WE#, OE# in the order the bus cycles name them.
struct Strobes {
    Level ce_n, we_n, oe_n;
};
constexpr Strobes BUS_IDLE = {Level::HIGH, Level::HIGH, Level::HIGH};     // flash off the bus, the L64108 drives it
constexpr Strobes WRITE_STROBE = {Level::LOW, Level::LOW, Level::HIGH};   // CE# and WE# low
constexpr Strobes WRITE_RELEASE = {Level::LOW, Level::HIGH, Level::HIGH}; // WE# rises: the flash takes the data
constexpr Strobes READ_STROBE = {Level::LOW, Level::HIGH, Level::LOW};    // CE# and OE# low: the flash drives the bus

// Whether a scan samples the data bus.
enum class Capture : uint8_t { NONE, DATA_IN };

// One data-register scan of the cell image with the given byte address, data
// and strobes; with Capture::DATA_IN, returns the data-in levels captured
// (otherwise 0).
uint16_t boundary_scan(uint32_t address, uint16_t data, Strobes strobes, Capture capture);

// Flash word cycles at a flash word address (put on the pins as 2 x address).
void bus_write_word(uint32_t word_address, uint16_t data);      // four scans
void bus_write_word_fast(uint32_t word_address, uint16_t data); // two scans
uint16_t bus_read_word(uint32_t word_address);                  // two scans
