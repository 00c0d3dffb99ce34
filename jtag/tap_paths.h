#pragma once
#include <cstdint>

// The TMS levels that walk the TAP from one state to another, in the order
// they are clocked (TDI high, no sample). The states named are those after
// each rising edge.
struct TmsPath {
    uint8_t length;
    uint8_t tms[8];
};

// From any state: five TMS-high edges reach Test-Logic-Reset, the sixth
// keeps it there.
constexpr TmsPath ANY_TO_TEST_LOGIC_RESET = {6, {1, 1, 1, 1, 1, 1}};
// Four edges in Run-Test/Idle (Test-Logic-Reset goes there at the first),
// before every instruction load and every boundary scan.
constexpr TmsPath SETTLE_IN_IDLE = {4, {0, 0, 0, 0}};
// Select-DR, Select-IR, Capture-IR, Shift-IR.
constexpr TmsPath IDLE_TO_SHIFT_IR = {4, {1, 1, 0, 0}};
// Select-DR, Capture-DR, Shift-DR: the last edge captures.
constexpr TmsPath IDLE_TO_SHIFT_DR = {3, {1, 0, 0}};
// Select-DR, Capture-DR: the identification read takes its capture edge
// itself.
constexpr TmsPath IDLE_TO_CAPTURE_DR = {2, {1, 0}};
// Update-xR, then three edges in Run-Test/Idle; the falling edge that
// starts the first of them moves the shifted bits to the register's outputs.
constexpr TmsPath EXIT1_TO_IDLE = {4, {1, 0, 0, 0}};
// From Shift-DR: Exit1-DR (a last shift of TDI high), then as EXIT1_TO_IDLE.
constexpr TmsPath SHIFT_TO_IDLE = {5, {1, 1, 0, 0, 0}};

// Clocks the path through tck_cycle.
void tap_walk(const TmsPath &path);
