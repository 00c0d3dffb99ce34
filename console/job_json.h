#pragma once
#include <string>

#include "console/command_line.h"
#include "console/script_commands.h"

// --json: the job's results as one JSON object on one line of standard
// output, in place of the result lines, once the job has ended however it
// ended (a lost cable too), with its exit status and, when it failed, its
// first error line. Returns the status the program ends with: the job's,
// or 1 when a job that ended 0 cannot write the object.
int print_job_json(const CommandLine &options, const ScriptRequest &request, int status);

// For a job that ended before it started (the cable or the log could not be
// opened): the object with the command, the status and the error.
void print_job_json_error(const CommandLine &options, int status, const std::string &error);
