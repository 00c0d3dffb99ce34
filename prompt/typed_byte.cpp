#include "prompt/typed_byte.h"

#include "host/console_io.h"

int next_typed_byte(Typed what, int timeout_ms) {
    if (what == Typed::key) return console.key_byte(console.ctx, timeout_ms);
    return console.line_byte(console.ctx);
}
