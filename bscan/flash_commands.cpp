#include "bscan/flash_commands.h"

void flash_reset() {}
void prepare_target() {}
void flash_erase_sector(int) {}
void flash_program_sector(int) {}
