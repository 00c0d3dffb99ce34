#pragma once

// Menu keys "2", "5" and "6".
void flash_dialog_test();
void erase_sector_command();
void flash_quick_view();
