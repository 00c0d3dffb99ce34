#pragma once
#include <string>
#include <vector>

#include "jobs/script_jobs.h"
#include "jobs/svf_job.h"

// A command for scripts, checked before any cable is opened.
struct ScriptRequest {
    int row = -1; // in the commands table
    bool data_on_stdout = false; // a FILE "-" for output: results go to standard error
    InfoJob info;
    ReadJob read;
    ProgramJob program;
    VerifyJob verify;
    EraseJob erase;
    SvfJob svf;
};

// Checks the command and its arguments; on a usage error returns false with
// a one-line message (nothing has been touched). cable_given: --cable was on
// the command line (svf program then asks the flash for its geometry).
bool parse_script_command(const std::string &command, const std::vector<std::string> &args, bool quiet,
                          bool cable_given, ScriptRequest *request, std::string *error);

// Runs the checked command on the open cable; returns its exit status.
int run_script_command(const ScriptRequest &request);

// False for a command that needs no cable (svf program without --cable
// writes a file for the menu's part).
bool script_command_uses_cable(const ScriptRequest &request);

// No output of the job (trace, read's file, backup, SVF file) may be one of
// its inputs (the image, the simulated flash file flash when not empty) or
// another of its outputs, by any path, links included, existing or still
// to be created. False with a one-line message when one is.
bool check_script_files(const ScriptRequest &request, const std::string &trace, const std::string &flash,
                        std::string *error);

// The command's name, as typed.
const char *script_command_name(const ScriptRequest &request);

// The files the job reads or writes (standard streams left out).
std::vector<std::string> script_command_files(const ScriptRequest &request);

// --json takes standard output for its object: refused (false with a
// one-line message) when the job's data goes there too (read -, program
// --backup -) and for svf program, whose results are its file.
bool script_json_allowed(const ScriptRequest &request, std::string *error);
