#pragma once
#include <windows.h>

// Windows: the console's input (CONIN$), opened once; INVALID_HANDLE_VALUE
// when the program has no console.
HANDLE windows_console_input();
