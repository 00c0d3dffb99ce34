#pragma once

// The banner's version.
extern const char VERSION_TEXT[];

// Start-up (TRST pulse, banner) and the menu loop; returns after key "0".
void run_menu_session();
