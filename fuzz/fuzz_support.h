#pragma once
// Shared by the fuzz targets: a scripted console fed with the fuzz input, and
// program ends caught as exceptions so that one input never ends the run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/scripted_console.h"

struct FuzzProgramEnded {
    int status;
};

// Installs a scripted console reading data and makes end_program throw.
ScriptedConsole &fuzz_console(const uint8_t *data, size_t size);

// Stops the process loudly: a broken invariant is a finding.
[[noreturn]] void fuzz_fail(const char *what);
