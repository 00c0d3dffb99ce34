/*
 * Defines the version text once for all who include the header.
 */
#include "console/version.h"

const char VERSION_TEXT[] = "1.0";
