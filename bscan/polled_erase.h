#pragma once
#include <cstdint>

enum class EraseEnd {
    done,     // the status stopped toggling: the sector reads erased data
    timeout,  // still busy after the bound
    failed,   // the flash set DQ5 (its own time limit) and still toggles
};

// The six command cycles of a sector erase of sector n, no wait (an SVF job
// waits with RUNTEST instead).
void start_sector_erase(int n);

// Sends the sector-erase command for sector n and polls the status (DQ6
// toggle, DQ5) until the erase ends or max_ms have passed on the tool's
// clock. *took_ms gets the time it took.
EraseEnd erase_sector_polled(int n, uint32_t max_ms, uint32_t *took_ms);
