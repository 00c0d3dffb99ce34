#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/command_line.h"
#include "console/script_commands.h"
#include "jobs/job_record.h"

// The job log (--log FILE): one JSON object per line and per job, appended,
// for a shop that flashes many receivers.

// A JSON value as one line, as the log and --json write it: quotes,
// backslashes and control characters escaped; bytes that are no UTF-8
// become U+FFFD.
std::string json_text(const nlohmann::ordered_json &value);

// A JSON string literal of text, quotes included, escaped as json_text does.
std::string json_string(const std::string &text);

struct JobLogEntry {
    std::chrono::system_clock::time_point start;
    std::string command;
    std::vector<std::string> arguments;
    std::string cable; // empty: the job used none
    JobRecord record;
    int status = 0;
    double seconds = 0;
};

// {"start":"2026-12-21T11:30:00Z","command":...,"seconds":1.25} and a newline.
std::string job_log_line(const JobLogEntry &entry);

// Opens the --log file for appending (made when missing), before any cable
// traffic, as every other output of the job: a log that cannot be written
// is found before the flash is touched, not after. True without --log;
// false with a one-line message naming the file and the cause.
bool open_job_log(const CommandLine &options, std::string *error);

// Appends the entry to file (on the descriptor open_job_log opened for it). Returns the status the program ends with: the
// job's own, or 1 when the job ended 0 and the log could not be written
// (after a line on standard error that names the file and the cause).
int append_job_log(const std::string &file, const JobLogEntry &entry);

// Runs the checked command and, with --json, prints its results as JSON
// and, with --log, appends its entry; the status the program ends with.
int run_logged_script_command(const CommandLine &options, const ScriptRequest &request);

// A usage error when the log would be one of the job's files, the trace or
// the simulated flash file (appending to it would spoil it): false with a
// one-line message.
bool job_log_stands_apart(const CommandLine &options, const ScriptRequest &request, std::string *error);
