#pragma once

// Menu key "1": each output line looped to TDO in turn, driven low then high.
void cable_line_test();

// The static levels the test puts on TMS, TCK and TDI (0 low, else high).
// They last for the whole run and carry over into the next run of the test;
// TRST's level is trst_level, shared with every other port write.
extern int test_tms_level;
extern int test_tck_level;
extern int test_tdi_level;

// Sets the three levels as at program start (TCK and TDI high).
void init_line_test_levels();
