#pragma once

// The console helpers' one way to what the user types: every byte of a key
// or of a typed line comes through next_typed_byte, so whatever must be on
// its way before the program waits for the user belongs there.
enum class Typed { key, line };

// A key byte (0..255, KEY_BYTE_TIMEOUT after timeout_ms >= 0, KEY_BYTE_END)
// or a line byte (0..255, -1 at the end of the input; timeout_ms unused).
int next_typed_byte(Typed what, int timeout_ms = -1);

// Drops what was typed and not yet taken for the next key (Typed::key) or
// the next typed line (Typed::line).
void drop_typed_ahead(Typed what);
