/*
 * Does no work yet keeps the menu's calls valid: the three actions return at once and the spot
 * check answers 0 for whatever sector it gets.
 */
#include "image/image_commands.h"

void program_image() {}
void read_image() {}
void quick_verify() {}
int spot_check_sector(int) { return 0; }
