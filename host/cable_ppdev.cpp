/*
 * Opens nothing: names the device in *error and returns EXIT_STATUS_FAILURE.
 */
#include "host/cable.h"

#include "host/program_end.h"

int open_ppdev_cable(const std::string &device, std::string *error) {
    *error = "flashbox: " + device + ": ppdev no disponible todavia";
    return EXIT_STATUS_FAILURE;
}
