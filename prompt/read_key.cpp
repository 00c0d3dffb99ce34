#include "prompt/input.h"

#include "host/console_io.h"
#include "prompt/typed_byte.h"

namespace {

// How long the rest of an escape sequence may take to arrive after ESC; a
// lone ESC is the Escape key itself.
constexpr int ESCAPE_WAIT_MS = 40;
constexpr int ESC = 27;
constexpr int MAX_SEQUENCE = 16;

int pending_code = -1; // second code of a prefixed key, handed out next
int pushed_byte = -1;  // a byte read ahead that starts the next key

struct KeyCode {
    int prefix;
    int code;
};
constexpr KeyCode NO_KEY{-1, -1};

// CSI and SS3 sequences ending in a letter (cursor keys, Home/End, F1-F4 of
// xterm); modifiers in the parameters do not change the key.
KeyCode key_of_final(int final_byte) {
    switch (final_byte) {
    case 'A': return {KEY_PREFIX_EDIT, 0x48};
    case 'B': return {KEY_PREFIX_EDIT, 0x50};
    case 'C': return {KEY_PREFIX_EDIT, 0x4D};
    case 'D': return {KEY_PREFIX_EDIT, 0x4B};
    case 'H': return {KEY_PREFIX_EDIT, 0x47};
    case 'F': return {KEY_PREFIX_EDIT, 0x4F};
    case 'P': return {KEY_PREFIX_FUNCTION, 0x3B};
    case 'Q': return {KEY_PREFIX_FUNCTION, 0x3C};
    case 'R': return {KEY_PREFIX_FUNCTION, 0x3D};
    case 'S': return {KEY_PREFIX_FUNCTION, 0x3E};
    default: return NO_KEY;
    }
}

// CSI n ~ sequences (edit block and F1-F12 of xterm, rxvt and the Linux console).
KeyCode key_of_tilde(int n) {
    switch (n) {
    case 1: case 7: return {KEY_PREFIX_EDIT, 0x47};
    case 2: return {KEY_PREFIX_EDIT, 0x52};
    case 3: return {KEY_PREFIX_EDIT, 0x53};
    case 4: case 8: return {KEY_PREFIX_EDIT, 0x4F};
    case 5: return {KEY_PREFIX_EDIT, 0x49};
    case 6: return {KEY_PREFIX_EDIT, 0x51};
    case 11: return {KEY_PREFIX_FUNCTION, 0x3B};
    case 12: return {KEY_PREFIX_FUNCTION, 0x3C};
    case 13: return {KEY_PREFIX_FUNCTION, 0x3D};
    case 14: return {KEY_PREFIX_FUNCTION, 0x3E};
    case 15: return {KEY_PREFIX_FUNCTION, 0x3F};
    case 17: return {KEY_PREFIX_FUNCTION, 0x40};
    case 18: return {KEY_PREFIX_FUNCTION, 0x41};
    case 19: return {KEY_PREFIX_FUNCTION, 0x42};
    case 20: return {KEY_PREFIX_FUNCTION, 0x43};
    case 21: return {KEY_PREFIX_FUNCTION, 0x44};
    case 23: return {KEY_PREFIX_EDIT, 0x85};
    case 24: return {KEY_PREFIX_EDIT, 0x86};
    default: return NO_KEY;
    }
}

int next_byte(int timeout_ms) {
    if (pushed_byte >= 0) {
        int b = pushed_byte;
        pushed_byte = -1;
        return b;
    }
    return next_typed_byte(Typed::key, timeout_ms);
}

// The bytes after ESC '[': parameters 0x20-0x3F up to a final byte 0x40-0x7E.
// The Linux console's F1-F5 are ESC [ [ A to E.
KeyCode decode_csi() {
    int first = next_byte(ESCAPE_WAIT_MS);
    if (first == '[') {
        int letter = next_byte(ESCAPE_WAIT_MS);
        if (letter >= 'A' && letter <= 'E') return {KEY_PREFIX_FUNCTION, 0x3B + (letter - 'A')};
        return NO_KEY;
    }
    int number = 0;
    bool in_first_parameter = true;
    for (int i = 0, b = first; i < MAX_SEQUENCE; ++i, b = next_byte(ESCAPE_WAIT_MS)) {
        if (b < 0) return NO_KEY;
        if (b >= 0x40 && b <= 0x7E) return b == '~' ? key_of_tilde(number) : key_of_final(b);
        if (b < 0x20 || b > 0x3F) return NO_KEY;
        if (b == ';') in_first_parameter = false;
        else if (in_first_parameter && b >= '0' && b <= '9' && number < 1000) number = number * 10 + (b - '0');
    }
    return NO_KEY;
}

// Everything after an ESC that came with more bytes; NO_KEY for a sequence
// this table does not know, which is dropped whole.
KeyCode decode_escape(int second) {
    if (second == '[') return decode_csi();
    if (second == 'O') return key_of_final(next_byte(ESCAPE_WAIT_MS));
    return NO_KEY; // Alt with a key, or junk: never a menu key
}

} // namespace

int read_key() {
    if (pending_code >= 0) {
        int code = pending_code;
        pending_code = -1;
        return code;
    }
    for (;;) {
        int b = next_byte(-1);
        if (b < 0) console_lost();
        if (b != ESC) return b;
        int second = next_byte(ESCAPE_WAIT_MS);
        if (second == KEY_BYTE_TIMEOUT || second == KEY_BYTE_END) return ESC;
        if (second == ESC) { // Escape pressed, then a key that starts with ESC
            pushed_byte = ESC;
            return ESC;
        }
        KeyCode key = decode_escape(second);
        if (key.prefix >= 0) {
            pending_code = key.code;
            return key.prefix;
        }
    }
}

void forget_pending_key() {
    pending_code = -1;
    pushed_byte = -1;
}

void forget_typed_ahead_key() {
    forget_pending_key();
    drop_typed_ahead(Typed::key);
}

bool read_yes() {
    int key = read_key();
    // A prefixed key answers "no" as a whole: its second code (Delete's 0x53
    // is "S") must not answer anything.
    if (pending_code >= 0) {
        forget_pending_key();
        return false;
    }
    return key == 's' || key == 'S';
}
