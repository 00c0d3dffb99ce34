/*
 * Feeds key reads and line reads from one shared position, so a byte taken by either is gone for
 * the other.
 */
#include "tests/support/scripted_console.h"

#include "host/console_io.h"

namespace {

int scripted_key_byte(void *ctx, int timeout_ms) {
    auto *s = static_cast<ScriptedConsole *>(ctx);
    // With the input used up, a negative timeout gets the end at once.
    if (s->position >= s->input.size()) return timeout_ms >= 0 ? KEY_BYTE_TIMEOUT : KEY_BYTE_END;
    ++s->key_reads;
    return static_cast<unsigned char>(s->input[s->position++]);
}

int scripted_line_byte(void *ctx) {
    auto *s = static_cast<ScriptedConsole *>(ctx);
    if (s->position >= s->input.size()) return -1;
    ++s->line_reads;
    // Through unsigned char, byte 0xFF stays 255 and cannot pass for the -1 of the end.
    return static_cast<unsigned char>(s->input[s->position++]);
}

void scripted_write(void *ctx, const char *text, size_t length) {
    static_cast<ScriptedConsole *>(ctx)->output.append(text, length);
}

} // namespace

void install_scripted_console(ScriptedConsole &script) {
    console = ConsoleBackend{scripted_key_byte, scripted_line_byte, scripted_write, &script};
}
