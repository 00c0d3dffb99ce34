/*
 * Defines the one reassignable pointer that sim_prefix() reads on each call.
 */
#include "sim/program_name.h"

const char *sim_program_name = "flashbox";
