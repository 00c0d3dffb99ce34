// read_key over arbitrary keyboard bytes: every key is a code 0..255, the
// input is consumed to its end, and a menu digit never comes out of a
// second code or the middle of a sequence.
#include "prompt/input.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ScriptedConsole &con = fuzz_console(data, size);
    size_t keys = 0;
    try {
        for (;;) {
            size_t before = con.position;
            int key = read_key();
            if (key < 0 || key > 255) fuzz_fail("key code out of range");
            // A menu digit is only ever the last byte read (after whatever
            // sequence was dropped before it), never a second code.
            bool plain = con.position > before && key == data[con.position - 1];
            if (key >= '0' && key <= '7' && !plain) fuzz_fail("a digit came out of an escape sequence");
            if (++keys > 2 * size + 2) fuzz_fail("more keys than input bytes");
        }
    } catch (const FuzzProgramEnded &e) {
        if (e.status != 1) fuzz_fail("end of input must end with status 1");
        if (con.position != size) fuzz_fail("input left unread at the end");
    }
    return 0;
}
