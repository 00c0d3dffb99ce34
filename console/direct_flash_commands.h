#pragma once

// The menu commands that work on the flash directly, without an image file:
// keys "2", "5" and "6".
void flash_dialog_test();
void erase_sector_command();
void flash_quick_view();
