#include "host/signal_end_line.h"

size_t signal_end_line(char *line, int sig, const char *note) {
    const char head[] = "flashbox: interrumpido por la senal ";
    size_t at = 0;
    for (size_t i = 0; i + 1 < sizeof head; ++i) line[at++] = head[i];
    char digits[12];
    int count = 0;
    for (unsigned v = static_cast<unsigned>(sig); count == 0 || v != 0; v /= 10) digits[count++] = char('0' + v % 10);
    while (count > 0) line[at++] = digits[--count];
    for (size_t i = 0; note[i] != '\0'; ++i) line[at++] = note[i];
    line[at++] = '\n';
    return at;
}

void copy_signal_end_note(char *slot, size_t size, const char *note) {
    size_t n = 0;
    while (note[n] != '\0' && n < size - 1) {
        slot[n] = note[n];
        ++n;
    }
    slot[n] = '\0';
}
