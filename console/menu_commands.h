#pragma once

// One line of the menu: the key, the text after "N -> ", and what the key
// runs; key "0" runs nothing, it ends the menu loop.
struct MenuCommand {
    char key;
    const char *label;
    void (*handler)();
};

constexpr int MENU_COMMAND_COUNT = 8;
// In the order the menu shows them, key "0" first.
extern const MenuCommand MENU_COMMANDS[MENU_COMMAND_COUNT];

// The row of key, or nullptr when the key names no command.
const MenuCommand *menu_command_for(int key);
