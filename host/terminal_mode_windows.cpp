#include "host/terminal_mode.h"

#include <windows.h>

#include <atomic>

#include "host/windows_console.h"

namespace {

HANDLE console_in = nullptr; // nullptr: not opened yet
DWORD saved_mode = 0;
std::atomic<bool> key_read_active{false};

} // namespace

HANDLE windows_console_input() {
    if (console_in == nullptr) {
        // The console itself, even when standard input is redirected.
        console_in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        DWORD mode = 0;
        if (console_in != INVALID_HANDLE_VALUE && !GetConsoleMode(console_in, &mode)) {
            CloseHandle(console_in);
            console_in = INVALID_HANDLE_VALUE;
        }
    }
    return console_in;
}

int terminal_fd() { return windows_console_input() == INVALID_HANDLE_VALUE ? -1 : 0; }

bool begin_key_mode() {
    HANDLE h = windows_console_input();
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &saved_mode)) return false;
    // Ctrl-C stays a console event (ENABLE_PROCESSED_INPUT), not a key.
    SetConsoleMode(h, saved_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    key_read_active = true;
    return true;
}

void end_key_mode() {
    if (!key_read_active) return;
    SetConsoleMode(console_in, saved_mode);
    key_read_active = false;
}

void terminal_restore_for_signal() {
    if (key_read_active) SetConsoleMode(console_in, saved_mode);
}

void terminal_reapply_for_signal() {}
