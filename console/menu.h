#pragma once

// Start-up (TRST pulse, banner) and the menu loop; returns after key "0" and
// the last key.
void run_menu_session();

// The four lines of the banner, each 50 characters wide.
void print_banner();
