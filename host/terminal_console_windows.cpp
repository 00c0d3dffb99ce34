#include "host/console_io.h"

#include <windows.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "host/is_terminal.h"
#include "host/program_end.h"
#include "host/terminal_mode.h"
#include "host/virtual_keys.h"
#include "host/windows_console.h"

namespace {

// Bytes read and not yet taken, in the order they came (see the POSIX one).
struct ByteQueue {
    unsigned char bytes[4096];
    size_t next = 0;
    size_t end = 0;
};

ByteQueue keyboard;
ByteQueue standard_input;

bool has_bytes(const ByteQueue &q) { return q.next < q.end; }
int take(ByteQueue &q) { return q.bytes[q.next++]; }

void put(ByteQueue &q, const char *bytes, size_t n) {
    if (!has_bytes(q)) q.next = q.end = 0;
    for (size_t i = 0; i < n && q.end < sizeof q.bytes; ++i) q.bytes[q.end++] = static_cast<unsigned char>(bytes[i]);
}

bool lines_from_keyboard() {
    static int answer = -1;
    if (answer < 0) answer = stdin_is_terminal() && terminal_fd() >= 0 ? 1 : 0;
    return answer == 1;
}

// The keys of one console record: its character, or the escape sequence
// of a key that has none; nothing for a key released or a lone Shift.
void take_record(const INPUT_RECORD &r) {
    if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) return;
    const KEY_EVENT_RECORD &k = r.Event.KeyEvent;
    for (WORD repeat = 0; repeat < (k.wRepeatCount ? k.wRepeatCount : 1); ++repeat) {
        if (k.uChar.AsciiChar != 0) {
            char c = k.uChar.AsciiChar;
            put(keyboard, &c, 1);
        } else if (const char *sequence = key_sequence_of_virtual_key(k.wVirtualKeyCode)) {
            put(keyboard, sequence, std::strlen(sequence));
        }
    }
}

int terminal_key_byte(void *, int timeout_ms) {
    if (has_bytes(keyboard)) return take(keyboard);
    HANDLE h = windows_console_input();
    if (!begin_key_mode()) return KEY_BYTE_END;
    const ULONGLONG start = GetTickCount64();
    int result = KEY_BYTE_TIMEOUT;
    for (;;) {
        DWORD wait = INFINITE;
        if (timeout_ms >= 0) {
            ULONGLONG spent = GetTickCount64() - start;
            if (spent >= static_cast<ULONGLONG>(timeout_ms)) break;
            wait = static_cast<DWORD>(timeout_ms - static_cast<int>(spent));
        }
        DWORD ready = WaitForSingleObject(h, wait);
        if (ready == WAIT_TIMEOUT) break;
        if (ready != WAIT_OBJECT_0) {
            result = KEY_BYTE_END;
            break;
        }
        INPUT_RECORD records[64];
        DWORD got = 0;
        if (!ReadConsoleInputA(h, records, 64, &got)) {
            result = KEY_BYTE_END;
            break;
        }
        for (DWORD i = 0; i < got; ++i) take_record(records[i]);
        if (has_bytes(keyboard)) {
            result = take(keyboard);
            break;
        }
    }
    end_key_mode();
    return result;
}

// A line typed at the console comes whole once Enter is pressed, with the
// console's own echo and editing; its CR is dropped (the menu reads LF).
int terminal_line_byte(void *) {
    if (lines_from_keyboard()) {
        if (has_bytes(keyboard)) return take(keyboard);
        char line[1024];
        DWORD got = 0;
        do {
            if (!ReadFile(windows_console_input(), line, sizeof line, &got, nullptr) || got == 0) return -1;
            size_t kept = 0;
            for (DWORD i = 0; i < got; ++i)
                if (line[i] != '\r') line[kept++] = line[i];
            put(keyboard, line, kept);
        } while (!has_bytes(keyboard));
        return take(keyboard);
    }
    if (has_bytes(standard_input)) return take(standard_input);
    int n = _read(0, standard_input.bytes, sizeof standard_input.bytes);
    if (n <= 0) return -1;
    standard_input.next = 0;
    standard_input.end = static_cast<size_t>(n);
    return take(standard_input);
}

void terminal_drop_typed_ahead(void *, bool line) {
    if (!line || lines_from_keyboard()) {
        keyboard.next = keyboard.end;
        if (terminal_fd() >= 0) FlushConsoleInputBuffer(windows_console_input());
    }
}

bool output_lost = false;

void terminal_write(void *, const char *text, size_t length) {
    while (length > 0 && !output_lost) {
        unsigned chunk = length > (1u << 30) ? (1u << 30) : static_cast<unsigned>(length);
        int n = _write(1, text, chunk);
        if (n > 0) {
            text += n;
            length -= static_cast<size_t>(n);
        } else {
            output_lost = true;
            if (!program_end_under_way()) end_program(EXIT_STATUS_FAILURE);
        }
    }
}

} // namespace

ConsoleBackend console{terminal_key_byte, terminal_line_byte, terminal_write, nullptr, terminal_drop_typed_ahead};

void install_terminal_console() {
    console = ConsoleBackend{terminal_key_byte, terminal_line_byte, terminal_write, nullptr, terminal_drop_typed_ahead};
}
