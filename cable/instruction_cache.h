#pragma once

// The instruction a TAP holds, as the tool last loaded it: an IR scan of the
// instruction it already holds changes nothing and is left out. A TAP reset
// or TRST loads the TAP's own instruction (IDCODE on the L64108), which the
// cache then holds as not known, so the next scan is sent whatever it is.
struct InstructionCache {
    bool known = false;
    unsigned code = 0; // the last one loaded, or the reset's, even when not known

    // Whether the TAP holds code for certain.
    bool holds(unsigned c) const { return known && code == c; }
    // Whether an IR scan of c must be sent; from then on the cache holds c.
    bool load(unsigned c) {
        if (holds(c)) return false;
        known = true;
        code = c;
        return true;
    }
    // After a reset: the TAP holds reset_code, which the next scan must load
    // again (a cable may not know what the reset left).
    void reset(unsigned reset_code) {
        known = false;
        code = reset_code;
    }
    void forget() { known = false; }
};
