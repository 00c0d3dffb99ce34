#include "flash/boundary_scan.h"

uint8_t boundary_cells[BOUNDARY_CELL_COUNT];

// Byte-address pin i of the L64108 sits at cell 131 + 2i.
const uint16_t ADDRESS_CELLS[24] = {
    131, 133, 135, 137, 139, 141, 143, 145, 147, 149, 151, 153,
    155, 157, 159, 161, 163, 165, 167, 169, 171, 173, 175, 177,
};

// Each data pin has an output cell and, right after it, its input cell.
const uint16_t DATA_OUT_CELLS[16] = {
    179, 181, 183, 185, 187, 189, 191, 193, 195, 197, 199, 201, 203, 205, 207, 209,
};
const uint16_t DATA_IN_CELLS[16] = {
    180, 182, 184, 186, 188, 190, 192, 194, 196, 198, 200, 202, 204, 206, 208, 210,
};

namespace {

struct CellRange {
    uint16_t first, last;
};

// The cells at 1 at power-up (86 of them): the pins of the L64108 outside the
// flash bus at their safe levels, CE#, WE#, OE# inactive and both data-bus
// release cells set, so the bus starts idle and undriven.
constexpr CellRange INITIAL_ONES[] = {
    {0, 5},     {8, 8},     {10, 12},   {14, 16},   {18, 19},   {21, 22},   {24, 30},
    {32, 33},   {35, 37},   {39, 39},   {41, 43},   {47, 47},   {49, 49},   {52, 55},
    {57, 57},   {97, 98},   {101, 102}, {211, 211}, {213, 213}, {215, 215}, {221, 221},
    {223, 223}, {225, 227}, {229, 229}, {231, 233}, {235, 235}, {237, 237}, {239, 239},
    {241, 241}, {244, 244}, {246, 249}, {254, 254}, {256, 256}, {258, 258}, {260, 260},
    {278, 278}, {285, 285}, {289, 290}, {292, 292}, {298, 299}, {301, 301}, {344, 351},
    {361, 361},
};

} // namespace

void init_boundary_cells() {
    for (uint8_t &cell : boundary_cells) cell = 0;
    for (const CellRange &r : INITIAL_ONES)
        for (int k = r.first; k <= r.last; ++k) boundary_cells[k] = 1;
}
