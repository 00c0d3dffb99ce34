#pragma once

// Windows' console gives the keys without a character (arrows, the edit
// block, F1-F12) as virtual-key codes; the menu reads the escape sequences
// an xterm sends for them. The sequence of a virtual-key code, or nullptr
// for a key the menu does not map. A table of numbers, so that it is tested
// on every system.
const char *key_sequence_of_virtual_key(unsigned virtual_key);
