/*
 * Opens nothing: writes a fixed message to *error and returns EXIT_STATUS_FAILURE.
 */
#include "host/cable.h"

#include "host/program_end.h"

int open_direct_cable(unsigned, std::string *error) {
    *error = "flashbox: acceso directo al puerto no disponible todavia";
    return EXIT_STATUS_FAILURE;
}
