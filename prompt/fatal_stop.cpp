#include "prompt/input.h"
#include "prompt/print.h"
#include "prompt/fatal_stop.h"
#include "host/program_end.h"

void fatal_stop(const char *message) {
    console_printf("%s\n", message);
    console_printf("\nPulsa una tecla para finalizar\n");
    read_key();
    // Status 1, not 0: a script must not take a failed run for a good one.
    end_program(EXIT_STATUS_FAILURE);
}
