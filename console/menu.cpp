/*
 * Shows the banner and serves the menu until its exit key, then resets the TAP and waits for a
 * last key. Returning lets main end the program.
 */
#include "console/menu.h"

#include "cable/tck.h"
#include "console/menu_commands.h"
#include "console/version.h"
#include "jtag/tap.h"
#include "prompt/input.h"
#include "prompt/print.h"

void print_banner() {
    console_printf("\n.------------------------------------------------.");
    console_printf("\n|                Quenvar-Flashbox                |");
    console_printf("\n|            L64108 Version %s  Taliro          |", VERSION_TEXT);
    console_printf("\n'------------------------------------------------'\n");
}

void run_menu_session() {
    power_up_reset();
    print_banner();
    for (;;) {
        console_printf("\n");
        for (const MenuCommand &c : MENU_COMMANDS) console_printf("%c -> %s\n", c.key, c.label);
        // Kept as a signed character: codes 0x80 and up never match a digit.
        signed char key = static_cast<signed char>(read_key());
        const MenuCommand *command = menu_command_for(key);
        // An unknown key just shows the menu again. This test must precede the next one, which
        // dereferences command.
        if (command == nullptr) continue;
        if (command->handler == nullptr) break; // key "0"
        command->handler();
    }
    // The reset comes before the wait, so the TAP is not left as the last command had it while the
    // prompt stands.
    tap_reset();
    console_printf("\nPresiona una tecla para finalizar.");
    read_key();
}
