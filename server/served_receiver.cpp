#include "server/served_receiver.h"

#include "host/program_end.h"

int open_served_receiver(const char *, PortBackend *, std::string *error) {
    *error = "receiver-sim: el receptor simulado no esta disponible todavia";
    return EXIT_STATUS_FAILURE;
}
