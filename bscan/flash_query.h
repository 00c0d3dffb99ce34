#pragma once
#include <cstdint>

#include "bscan/flash_part.h"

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
};

// Autoselect, then the CFI query, each left with a reset to read mode. The
// target must be prepared (EXTEST, flash in read mode).
void query_flash(FlashInfo *out);

// True when the CFI geometry is the 16 uniform sectors of 64 KB that the
// sector map describes.
bool flash_geometry_matches(const FlashInfo &info);
