#pragma once

// Menu key "1": each output line looped to TDO in turn, driven low then high.
void cable_line_test();
