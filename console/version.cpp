#include "console/version.h"

// FLASHBOX_VERSION comes from project(... VERSION) in CMakeLists.txt, the
// one place the version is written.
const char VERSION_TEXT[] = FLASHBOX_VERSION;
