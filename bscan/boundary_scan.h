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

// One data-register scan of the cell image with the given byte address, data
// and control levels; with capture set, returns the data-in levels captured.
uint16_t boundary_scan(uint32_t address, uint16_t data, int ce_n, int we_n, int oe_n, int capture);

// Flash word cycles at a flash word address (put on the pins as 2 x address).
void bus_write_word(uint32_t word_address, uint16_t data);      // four scans
void bus_write_word_fast(uint32_t word_address, uint16_t data); // two scans
uint16_t bus_read_word(uint32_t word_address);                  // two scans
