#include "bscan/flash_commands.h"
#include "jtag/line_test.h"
#include "jtag/tap.h"
#include "cable/tck.h"
#include "console/flash_commands_menu.h"
#include "prompt/input.h"
#include "prompt/print.h"
#include "console/session.h"
#include "image/image_commands.h"

const char VERSION_TEXT[] = "1.0";

namespace {

const char *const MENU_LINES[] = {
    "0 -> Fin\n",
    "1 -> Test de la interface\n",
    "2 -> Test de dialogo entre el L64108 y la flash\n",
    "3 -> Escritura de la flash\n",
    "4 -> Lectura de la flash\n",
    "5 -> Borrar un sector\n",
    "6 -> Vision rapida de la flash\n",
    "7 -> Verificacion rapida de la flash con un fichero\n",
};

void print_banner() {
    console_printf("\n.------------------------------------------------.");
    console_printf("\n|                Quenvar-Flashbox                |");
    console_printf("\n|            L64108 Version %s  Taliro          |", VERSION_TEXT);
    console_printf("\n'------------------------------------------------'\n");
}

} // namespace

void run_menu_session() {
    power_up_reset();
    print_banner();
    for (;;) {
        console_printf("\n");
        for (const char *line : MENU_LINES) console_printf("%s", line);
        // Kept as a signed character: codes 0x80 and up never match a digit.
        signed char key = static_cast<signed char>(read_key());
        switch (key) {
        case '1': cable_line_test(); break;
        case '2': flash_dialog_test(); break;
        case '3': program_image(); break;
        case '4': read_image(); break;
        case '5': erase_sector_command(); break;
        case '6': flash_quick_view(); break;
        case '7': quick_verify(); break;
        default: break;
        }
        if (key == '0') break;
    }
    tap_reset();
    console_printf("\nPresiona una tecla para finalizar.");
    read_key();
}
