#include "bscan/data_in_scan.h"

#include "bscan/boundary_scan.h"
#include "cable/tck.h"
#include "jtag/tap.h"

namespace {

// Which cells are data-in cells, by cell number, and the data bit of each.
struct DataInMask {
    bool cell[BOUNDARY_CELL_COUNT] = {};
    int bit[BOUNDARY_CELL_COUNT] = {};
    DataInMask() {
        for (int i = 0; i < 16; ++i) {
            cell[DATA_IN_CELLS[i]] = true;
            bit[DATA_IN_CELLS[i]] = i;
        }
    }
};

const DataInMask DATA_IN_MASK;

void set_bus_cells(uint32_t address, uint16_t data, int ce_n, int we_n, int oe_n) {
    boundary_cells[CELL_OE_N] = static_cast<uint8_t>(oe_n);
    boundary_cells[CELL_WE_N] = static_cast<uint8_t>(we_n);
    boundary_cells[CELL_CE_N] = static_cast<uint8_t>(ce_n);
    if (ce_n == 1) boundary_cells[CELL_DBUS_RELEASE_A] = boundary_cells[CELL_DBUS_RELEASE_B] = 0;
    if (oe_n == 0) boundary_cells[CELL_DBUS_RELEASE_A] = boundary_cells[CELL_DBUS_RELEASE_B] = 1;
    for (int i = 0; i < 24; ++i) boundary_cells[ADDRESS_CELLS[i]] = (address >> i) & 1;
    for (int i = 0; i < 16; ++i) boundary_cells[DATA_OUT_CELLS[i]] = (data >> i) & 1;
}

} // namespace

uint16_t boundary_scan_data_in(uint32_t address, uint16_t data, int ce_n, int we_n, int oe_n) {
    set_bus_cells(address, data, ce_n, we_n, oe_n);
    for (int i = 0; i < 4; ++i) tck_cycle(1, 0, 0); // Run-Test/Idle
    tck_cycle(1, 1, 0);                              // Select-DR-Scan
    tck_cycle(1, 0, 0);                              // Capture-DR
    tck_cycle(1, 0, 0);                              // Shift-DR; this edge captures the pins
    tck_cycle(1, 0, 0);                              // lead-in
    // The sample taken while cell k goes in is captured cell k.
    uint16_t result = 0;
    for (int k = 0; k < BOUNDARY_CELL_COUNT - 1; ++k) {
        int in_cell = DATA_IN_MASK.cell[k];
        int tdo = tck_cycle(boundary_cells[k], 0, in_cell);
        if (in_cell && tdo) result = static_cast<uint16_t>(result | 1u << DATA_IN_MASK.bit[k]);
    }
    tck_cycle(boundary_cells[BOUNDARY_CELL_COUNT - 1], 1, 0); // Exit1-DR
    tck_cycle(1, 1, 0);                                        // Update-DR
    for (int i = 0; i < 3; ++i) tck_cycle(1, 0, 0);           // Run-Test/Idle; the pins take the levels
    load_extest();
    return result;
}

void idle_cycles(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) tck_cycle(1, 0, 0);
}
