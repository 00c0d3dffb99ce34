#include "prompt/typed_byte.h"

#include "cable/tck.h"
#include "host/console_io.h"

int next_typed_byte(Typed what, int timeout_ms) {
    // Nothing may wait in the cable's queue while the user thinks or types.
    cable_flush();
    if (what == Typed::key) return console.key_byte(console.ctx, timeout_ms);
    return console.line_byte(console.ctx);
}

void drop_typed_ahead(Typed what) {
    if (console.drop_typed_ahead != nullptr) console.drop_typed_ahead(console.ctx, what == Typed::line);
}
