#include "flash/data_in_scan.h"

#include "flash/boundary_scan.h"
#include "jtag/scan.h"

void boundary_scan_data_in(uint32_t address, uint16_t data, Strobes strobes, uint8_t *data_in) {
    set_bus_cells(address, data, strobes);
    if (data_in == nullptr) {
        scan_boundary(boundary_cells, BOUNDARY_CELL_COUNT, nullptr);
        return;
    }
    // DATA_IN_CELLS ascend, as the scan level wants its positions.
    scan_boundary_at(boundary_cells, BOUNDARY_CELL_COUNT, DATA_IN_CELLS, 16, data_in);
}

void boundary_scan_data_in_check(uint32_t address, uint16_t data, Strobes strobes, uint16_t expected) {
    set_bus_cells(address, data, strobes);
    uint8_t levels[16];
    for (int i = 0; i < 16; ++i) levels[i] = static_cast<uint8_t>((expected >> i) & 1);
    scan_boundary_check_at(boundary_cells, BOUNDARY_CELL_COUNT, DATA_IN_CELLS, 16, levels);
}

uint16_t data_in_word(const uint8_t *data_in) {
    uint16_t w = 0;
    for (int i = 0; i < 16; ++i) w = static_cast<uint16_t>(w | (data_in[i] ? 1u : 0u) << i);
    return w;
}
