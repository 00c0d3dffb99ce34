#include "bscan/boundary_scan.h"

uint8_t boundary_cells[BOUNDARY_CELL_COUNT];
void init_boundary_cells() {}
uint16_t boundary_scan(uint32_t, uint16_t, int, int, int, int) { return 0; }
void bus_write_word(uint32_t, uint16_t) {}
void bus_write_word_fast(uint32_t, uint16_t) {}
uint16_t bus_read_word(uint32_t) { return 0; }
