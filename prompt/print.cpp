/*
 * Formats on the stack, or again on the heap when the text is longer.
 */
#include "prompt/print.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "host/console_io.h"

void console_printf(const char *format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs this copy.
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n leaves out the NUL: 255 characters fit, 256 do not.
    if (static_cast<size_t>(n) < sizeof small) {
        console.write(console.ctx, small, static_cast<size_t>(n));
    } else {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        console.write(console.ctx, big.data(), static_cast<size_t>(n));
    }
    va_end(again);
}
