#pragma once
#include <array>
#include <cstdint>

// The L64108's boundary register seen from the chip: which cell sits on which
// flash-bus pin, and what the update stage holds at power-up. Written from the
// chip's documentation on its own, so that a wrong constant in the tool shows
// up as a failing test instead of agreeing with itself.
namespace l64108 {

constexpr int CELL_COUNT = 372; // cell 0 is the stage nearest TDO

constexpr int CELL_RELEASE_A = 29; // 1: the data-pin drivers are off
constexpr int CELL_RELEASE_B = 53; // the same for the other half of the drivers
constexpr int CELL_OE_N = 97;
constexpr int CELL_WE_N = 215;
constexpr int CELL_CE_N = 246;

constexpr int ADDRESS_PINS = 24; // byte-address pins A0..A23
constexpr int DATA_PINS = 16;

// Byte-address pin i sits on cell 131 + 2i.
constexpr int address_cell(int bit) { return 131 + 2 * bit; }
extern const uint16_t DATA_OUT_CELL[DATA_PINS]; // drives data pin i
extern const uint16_t DATA_IN_CELL[DATA_PINS];  // captures data pin i

// The update stage at power-up, one level per cell.
extern const std::array<uint8_t, CELL_COUNT> INITIAL_IMAGE;

// True for the cells that take part in a flash bus cycle (control, release,
// address and data-out cells); every other cell drives a pin of some other
// part of the receiver and must keep its power-up level.
extern const std::array<bool, CELL_COUNT> FLASH_BUS_CELL;

} // namespace l64108
