#include "sim/l64108_pins.h"

namespace l64108 {

const uint16_t DATA_OUT_CELL[DATA_PINS] = {179, 181, 183, 185, 187, 189, 191, 193,
                                           195, 197, 199, 201, 203, 205, 207, 209};
const uint16_t DATA_IN_CELL[DATA_PINS] = {180, 182, 184, 186, 188, 190, 192, 194,
                                          196, 198, 200, 202, 204, 206, 208, 210};

namespace {

struct Run {
    int first, last;
};

// The cells that power up at 1; every other cell powers up at 0. With this
// image CE#, WE# and OE# are inactive, the data pins are released and every
// address pin is low: the flash bus is idle.
constexpr Run ONES[] = {
    {0, 5},     {8, 8},     {10, 12},   {14, 16},   {18, 19},   {21, 22},   {24, 30},   {32, 33},
    {35, 37},   {39, 39},   {41, 43},   {47, 47},   {49, 49},   {52, 55},   {57, 57},   {97, 98},
    {101, 102}, {211, 211}, {213, 213}, {215, 215}, {221, 221}, {223, 223}, {225, 227}, {229, 229},
    {231, 233}, {235, 235}, {237, 237}, {239, 239}, {241, 241}, {244, 244}, {246, 249}, {254, 254},
    {256, 256}, {258, 258}, {260, 260}, {278, 278}, {285, 285}, {289, 290}, {292, 292}, {298, 299},
    {301, 301}, {344, 351}, {361, 361},
};

constexpr std::array<uint8_t, CELL_COUNT> make_initial() {
    std::array<uint8_t, CELL_COUNT> a{};
    for (const Run &r : ONES)
        for (int c = r.first; c <= r.last; ++c) a[c] = 1;
    return a;
}

constexpr std::array<bool, CELL_COUNT> make_bus_cells() {
    std::array<bool, CELL_COUNT> a{};
    a[CELL_RELEASE_A] = a[CELL_RELEASE_B] = true;
    a[CELL_OE_N] = a[CELL_WE_N] = a[CELL_CE_N] = true;
    for (int i = 0; i < ADDRESS_PINS; ++i) a[address_cell(i)] = true;
    const int data_out[DATA_PINS] = {179, 181, 183, 185, 187, 189, 191, 193,
                                     195, 197, 199, 201, 203, 205, 207, 209};
    for (int c : data_out) a[c] = true;
    return a;
}

} // namespace

const std::array<uint8_t, CELL_COUNT> INITIAL_IMAGE = make_initial();
const std::array<bool, CELL_COUNT> FLASH_BUS_CELL = make_bus_cells();

} // namespace l64108
