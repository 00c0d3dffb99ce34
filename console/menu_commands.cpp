#include "console/menu_commands.h"

#include "console/direct_flash_commands.h"
#include "jobs/image_commands.h"
#include "jtag/line_test.h"

const MenuCommand MENU_COMMANDS[MENU_COMMAND_COUNT] = {
    {'0', "Fin", nullptr},
    {'1', "Test de la interface", cable_line_test},
    {'2', "Test de dialogo entre el L64108 y la flash", flash_dialog_test},
    {'3', "Escritura de la flash", program_image},
    {'4', "Lectura de la flash", read_image},
    {'5', "Borrar un sector", erase_sector_command},
    {'6', "Vision rapida de la flash", flash_quick_view},
    {'7', "Verificacion rapida de la flash con un fichero", quick_verify},
};

// Key "0" finds its row too, with a null handler, so callers test handler before calling it.
const MenuCommand *menu_command_for(int key) {
    for (const MenuCommand &c : MENU_COMMANDS)
        if (c.key == key) return &c;
    return nullptr;
}
