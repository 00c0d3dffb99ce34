#pragma once

// Menu keys "3", "4" and "7".
void program_image();
void read_image();
void quick_verify();

// Compares the first and last four words of flash sector n with the image;
// 1 on a mismatch, 0 when all eight agree.
int spot_check_sector(int n);
