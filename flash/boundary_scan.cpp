#include "flash/boundary_scan.h"

#include "flash/data_in_scan.h"
#include "jtag/scan.h"

// Sets the cells of one scan: control levels, the data-bus drive and the
// address and data bits.
void set_bus_cells(uint32_t address, uint16_t data, Strobes strobes) {
    boundary_cells[CELL_OE_N] = static_cast<uint8_t>(strobes.oe_n);
    boundary_cells[CELL_WE_N] = static_cast<uint8_t>(strobes.we_n);
    boundary_cells[CELL_CE_N] = static_cast<uint8_t>(strobes.ce_n);
    // With CE# high the flash is off the bus, so the L64108 may drive it; with
    // OE# low the flash drives it, so the L64108 must let go. With CE# low and
    // OE# high (a write strobe) the drive stays as it was, so data never
    // changes direction inside a write.
    if (strobes.ce_n == Level::HIGH) boundary_cells[CELL_DBUS_RELEASE_A] = boundary_cells[CELL_DBUS_RELEASE_B] = 0;
    if (strobes.oe_n == Level::LOW) boundary_cells[CELL_DBUS_RELEASE_A] = boundary_cells[CELL_DBUS_RELEASE_B] = 1;
    for (int i = 0; i < 24; ++i) boundary_cells[ADDRESS_CELLS[i]] = (address >> i) & 1;
    for (int i = 0; i < 16; ++i) boundary_cells[DATA_OUT_CELLS[i]] = (data >> i) & 1;
}

uint16_t boundary_scan(uint32_t address, uint16_t data, Strobes strobes, Capture capture) {
    set_bus_cells(address, data, strobes);
    // Whatever instruction was current (BYPASS after a target preparation),
    // the pins belong to the boundary register once the scan is over.
    if (capture == Capture::NONE) {
        scan_boundary(boundary_cells, BOUNDARY_CELL_COUNT, nullptr);
        return 0;
    }
    uint8_t captured[BOUNDARY_CELL_COUNT];
    scan_boundary(boundary_cells, BOUNDARY_CELL_COUNT, captured);
    scan_flush();
    uint16_t result = 0;
    for (int i = 0; i < 16; ++i) result = static_cast<uint16_t>(result | (captured[DATA_IN_CELLS[i]] << i));
    return result;
}
