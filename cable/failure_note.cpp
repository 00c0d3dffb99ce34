/*
 * Keeps one program-wide note that setting replaces and reading returns by reference.
 */
#include "cable/failure_note.h"

namespace {
std::string note;
} // namespace

void set_cable_failure_note(const std::string &text) { note = text; }

const std::string &cable_failure_note() { return note; }
