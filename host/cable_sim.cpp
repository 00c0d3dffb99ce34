/*
 * Opens nothing: ignores its name argument, fills *error, returns EXIT_STATUS_FAILURE.
 */
#include "host/cable.h"

#include "host/program_end.h"

int open_sim_cable(const std::string &, std::string *error) {
    *error = "flashbox: el receptor simulado no esta disponible todavia";
    return EXIT_STATUS_FAILURE;
}
