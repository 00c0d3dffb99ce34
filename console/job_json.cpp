/*
 * Writes the outcome of a job as one JSON line on standard output. For a job that ran, the fields
 * gathered in job_result() follow the command and status, then come the blocks from job_record and
 * the error; a job that could not start gets only command, status and error.
 */
#include "console/job_json.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cable/cable_lost.h"
#include "console/job_log.h"
#include "host/program_end.h"
#include "jobs/job_record.h"
#include "jobs/job_result.h"
#include "prompt/script_print.h"

namespace {

std::string without_prefix(const std::string &line) {
    static const std::string PREFIX = "flashbox: ";
    return line.compare(0, PREFIX.size(), PREFIX) == 0 ? line.substr(PREFIX.size()) : line;
}

bool write_object(const nlohmann::ordered_json &object) {
    const std::string text = json_text(object) + "\n";
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // The flush stands first so that it runs even after a short write; buffered output may fail
    // only here.
    return std::fflush(stdout) == 0 && written;
}

nlohmann::ordered_json error_of(int status, const std::string &line) {
    // nullptr becomes a JSON null.
    if (status == 0 || line.empty()) return nullptr;
    return without_prefix(line);
}

} // namespace

int print_job_json(const CommandLine &options, const ScriptRequest &request, int status) {
    nlohmann::ordered_json object;
    object["command"] = options.command;
    object["status"] = status;
    for (const auto &field : job_result().items()) object[field.key()] = field.value();
    // Where a job that touches blocks got to: those finished, and those it
    // chose that are still to do.
    const std::string command = script_command_name(request);
    // With blocks 3, 4 and 5 chosen and 3 finished, blocks_left is 4 and 5. A dry run gets neither
    // list.
    if ((command == "program" || command == "erase") && object.contains("blocks") && !object.contains("dry_run")) {
        std::vector<int> left;
        for (int n : object["blocks"].get<std::vector<int>>())
            if (std::find(job_record.blocks_done.begin(), job_record.blocks_done.end(), n) == job_record.blocks_done.end())
                left.push_back(n);
        object["blocks_done"] = json_blocks(job_record.blocks_done);
        object["blocks_left"] = json_blocks(left);
    }
    // The job's own first error goes before the lost cable's line.
    const std::string &line = !first_error_line().empty() ? first_error_line() : lost_cable_line();
    if (status != 0) object["error"] = error_of(status, line);
    if (write_object(object)) return status;
    std::fprintf(stderr, "flashbox: no se puede escribir el resultado JSON en la salida estandar\n");
    // A failed job keeps its status; only a 0 turns into a failure.
    return status != 0 ? status : EXIT_STATUS_FAILURE;
}

void print_job_json_error(const CommandLine &options, int status, const std::string &error) {
    nlohmann::ordered_json object;
    object["command"] = options.command;
    object["status"] = status;
    object["error"] = error_of(status, error);
    write_object(object);
}
