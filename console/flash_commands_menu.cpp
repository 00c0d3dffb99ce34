/*
 * Each of these three menu handlers returns at once, touching neither flash nor console.
 */
#include "console/flash_commands_menu.h"

void flash_dialog_test() {}
void erase_sector_command() {}
void flash_quick_view() {}
