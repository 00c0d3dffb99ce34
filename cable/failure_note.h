#pragma once
#include <string>

// What the running job has finished ("sectores terminados: 0, 1"), added to
// the one line with which a cable that fails under the job ends the
// program, so that the user knows what the flash already holds. Empty
// outside a job.
void set_cable_failure_note(const std::string &note);
const std::string &cable_failure_note();
