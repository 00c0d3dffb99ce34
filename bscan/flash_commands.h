#pragma once

// AMD-compatible flash commands over the boundary-scan word cycles.
void flash_reset();                // F0 at word 0x600000
void prepare_target();             // tap_reset, identify_target, load_bypass, flash_reset
void flash_erase_sector(int n);    // sector erase and its fixed waits
void flash_program_sector(int n);  // unlock-bypass programming from image_file
