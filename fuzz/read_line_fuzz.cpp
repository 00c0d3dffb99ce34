// read_line over arbitrary input: every line fits its buffer, holds no line
// end, and the input always ends the program instead of looping.
#include <cstring>

#include "prompt/input.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ScriptedConsole &con = fuzz_console(data, size);
    try {
        for (size_t lines = 0; lines <= size; ++lines) {
            size_t before = con.position;
            read_line(number_text);
            size_t n = std::strlen(number_text);
            if (n >= sizeof number_text) fuzz_fail("line overran its buffer");
            if (std::memchr(number_text, '\n', n) || std::memchr(number_text, '\r', n)) fuzz_fail("line end kept");
            if (con.position == before) fuzz_fail("a line consumed no input");
        }
        fuzz_fail("more lines than input bytes");
    } catch (const FuzzProgramEnded &e) {
        if (e.status != 1) fuzz_fail("end of input must end with status 1");
    }
    return 0;
}
