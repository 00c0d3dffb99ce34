#include "prompt/input.h"

#include "prompt/print.h"
#include "host/program_end.h"
#include "prompt/typed_byte.h"

char file_name[FILE_NAME_SIZE];
char number_text[NUMBER_TEXT_SIZE];

void console_lost() {
    console_printf("\nError, no se puede leer la consola\n");
    end_program(EXIT_STATUS_FAILURE);
}

void forget_typed_ahead_line() { drop_typed_ahead(Typed::line); }

void read_line(char *buffer, size_t size) {
    for (;;) {
        size_t length = 0;
        bool too_long = false;
        int c = next_typed_byte(Typed::line);
        if (c < 0) console_lost();
        for (; c >= 0 && c != '\n'; c = next_typed_byte(Typed::line)) {
            // Line ends and NUL bytes (Ctrl-@ at a terminal) never reach the
            // buffer: a NUL would silently cut the text into a shorter name.
            if (c == '\r' || c == '\0') continue;
            if (length + 1 < size) buffer[length++] = static_cast<char>(c);
            else too_long = true;
        }
        buffer[length] = '\0';
        if (!too_long) return;
        console_printf("\nError, linea demasiado larga, maximo %d caracteres\n", static_cast<int>(size - 1));
    }
}
