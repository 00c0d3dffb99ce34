#pragma once
#include <cstdint>

#include "flash/cfi_geometry.h"
#include "flash/flash_part.h"

// What the flash says of itself: autoselect identification and CFI query.
struct FlashInfo {
    uint16_t manufacturer;
    uint16_t device;
    bool cfi_ok;          // "QRY" came back
    uint32_t size_bytes;  // 2^N bytes
    uint32_t regions;     // erase-block regions
    uint32_t blocks;      // blocks of the first region
    uint32_t block_bytes; // their size
    FlashTimes times;     // as the flash's own table gives them; 0 where it says nothing

    // The whole answer and the geometry the commands for scripts work from
    // (refusal none: geometry holds the part).
    CfiAnswer answer;
    CfiRefusal refusal;
    FlashRecord geometry;
};

// The CFI query (98 at 0x55: every command set knows it), then the
// identification in the part's own command set (AMD autoselect, or Intel's
// read identifier), each left with that set's return to read mode. The
// target must be prepared (EXTEST, flash in read mode).
void query_flash(FlashInfo *out);

// True when the CFI geometry is the 16 uniform sectors of 64 KB that the
// sector map describes.
bool flash_geometry_matches(const FlashInfo &info);

// The menu's part as a geometry (16 uniform sectors, AMD commands, unlock
// bypass as the menu uses it, the part record's times): what a job plans
// with when no flash can be asked.
FlashRecord menu_part_geometry();
