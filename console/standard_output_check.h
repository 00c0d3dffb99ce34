#pragma once
#include <string>

#include "console/script_commands.h"

// A job whose data go to standard output ("read -", "--backup -") needs one
// it can write: a closed standard output (where /dev/null now stands) or one
// open only for reading would take the data nowhere while the job reports
// them written. False with a one-line message; checked before anything is
// created or any cable is opened.
bool standard_output_takes_data(const ScriptRequest &request, std::string *error);
