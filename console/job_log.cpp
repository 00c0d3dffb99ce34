/*
 * Runs a script command and reports how it ended, as a line in the --log file, as the --json
 * object, or both. run_logged_script_command notes the start, runs the job and hands its status to
 * append_entry; a cable lost midway reaches append_entry through a hook instead. What the job
 * found and did comes from the shared job_record. open_job_log leaves its descriptor in
 * opened_log_fd for append_job_log to use once.
 */
#include "console/job_log.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "cable/cable_lost.h"
#include "cable/cable_sim.h"
#include "host/append_line.h"
#include "host/same_file.h"
#include "host/errno_text.h"
#include "console/job_json.h"
#include "prompt/script_print.h"
#include "host/utc_time.h"

namespace {

// The log open_job_log opened, until its line is appended.
int opened_log_fd = -1;
std::string opened_log_name;

std::string hex32(uint32_t v) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// A finished sum may lack its SHA-256: then the CRC is given and the other is null.
nlohmann::ordered_json sum_or_null(const JobChecksum &sum, bool sha) {
    if (!sum.finished || (sha && sum.sha_hex.empty())) return nullptr;
    return sha ? sum.sha_hex : sum.crc_hex;
}

} // namespace

// Indent -1 keeps the value on one line, which the log's line-per-job form depends on; accented
// letters stay as UTF-8.
std::string json_text(const nlohmann::ordered_json &value) {
    // Bytes that are no UTF-8 become U+FFFD; that one and DEL are written
    // escaped, as every control character is, so that a line stays plain
    // text whatever a file name holds.
    const std::string dumped = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::string out;
    out.reserve(dumped.size());
    for (size_t i = 0; i < dumped.size(); ++i) {
        // These three bytes are U+FFFD in UTF-8. Adding 2 here and 1 in the loop steps over them.
        if (dumped.compare(i, 3, "\xEF\xBF\xBD") == 0) {
            out += "\\ufffd";
            i += 2;
        } else if (dumped[i] == '\x7F') {
            out += "\\u007f";
        } else {
            out += dumped[i];
        }
    }
    return out;
}

std::string json_string(const std::string &text) { return json_text(nlohmann::ordered_json(text)); }

std::string job_log_line(const JobLogEntry &e) {
    const std::time_t start = std::chrono::system_clock::to_time_t(e.start);
    std::tm utc = utc_calendar(start);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    const JobRecord &r = e.record;
    char part[16];
    std::snprintf(part, sizeof part, "%04X:%04X", r.manufacturer, r.device);
    nlohmann::ordered_json line;
    line["start"] = when;
    line["command"] = e.command;
    line["arguments"] = e.arguments;
    // A default ordered_json is null, so an unknown value keeps its key and each line has the same
    // fields in the same order.
    line["cable"] = e.cable.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(e.cable);
    line["idcode"] = r.has_idcode ? nlohmann::ordered_json(hex32(r.idcode)) : nlohmann::ordered_json();
    line["part"] = r.has_part ? nlohmann::ordered_json(part) : nlohmann::ordered_json();
    line["image_crc32"] = sum_or_null(r.image, false);
    line["image_sha256"] = sum_or_null(r.image, true);
    line["backup_crc32"] = sum_or_null(r.backup, false);
    line["backup_sha256"] = sum_or_null(r.backup, true);
    line["blocks_done"] = r.blocks_done;
    line["status"] = e.status;
    line["seconds"] = std::round(e.seconds * 1000) / 1000; // to the millisecond
    return json_text(line) + "\n";
}

// Opening before the job lets a log that cannot be written stop it before any work is done.
bool open_job_log(const CommandLine &options, std::string *error) {
    if (options.log.empty()) return true;
    int fd = open_for_appending(options.log);
    if (fd < 0) {
        *error = "flashbox: no se puede escribir el registro " + options.log + ": " + errno_text_es(errno);
        return false;
    }
    opened_log_fd = fd;
    opened_log_name = options.log;
    return true;
}

int append_job_log(const std::string &file, const JobLogEntry &entry) {
    bool written;
    // The held descriptor serves one line. It is then set to -1, so a later entry, or one for
    // another file, opens its file anew.
    if (opened_log_fd >= 0 && file == opened_log_name) {
        written = append_line_and_close(opened_log_fd, job_log_line(entry));
        opened_log_fd = -1;
    } else {
        written = append_line(file, job_log_line(entry));
    }
    if (written) return entry.status;
    std::fprintf(stderr, "flashbox: no se puede escribir el registro %s: %s\n", file.c_str(), errno_text_es(errno));
    // The job's own failure says more than the log's.
    return entry.status != 0 ? entry.status : 1;
}

namespace {

// A job under --log, from its start: what its entry needs however it ends.
struct LoggedJob {
    // References, not copies: both objects must outlive the job.
    const CommandLine &options;
    const ScriptRequest &request;
    std::chrono::system_clock::time_point start;
    // The steady clock measures the duration, so setting the system clock during a job does not
    // change its seconds.
    std::chrono::steady_clock::time_point began;
};

int append_entry(const LoggedJob &job, int status) {
    // The JSON object goes first because failing to write it can turn status 0 into 1, and the log
    // must record the final status.
    if (job.options.json) status = print_job_json(job.options, job.request, status);
    if (job.options.log.empty()) return status;
    JobLogEntry entry;
    entry.start = job.start;
    entry.status = status;
    entry.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - job.began).count();
    entry.command = job.options.command;
    entry.arguments = job.options.command_args;
    if (script_command_uses_cable(job.request)) entry.cable = job.options.cable;
    entry.record = job_record;
    return append_job_log(job.options.log, entry);
}

// A cable that is gone ends the program from inside the job: the job never
// returns here, so the line is appended on the way out.
void append_on_lost_cable(void *ctx, int status) { append_entry(*static_cast<const LoggedJob *>(ctx), status); }

} // namespace

int run_logged_script_command(const CommandLine &options, const ScriptRequest &request) {
    if (options.log.empty() && !options.json) return run_script_command(request);
    // This must precede the job, so that its result lines do not mix with the object on standard
    // output.
    if (options.json) hold_back_results();
    LoggedJob job{options, request, std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
    int status;
    {
        // Off again however the job leaves (a test's end of program throws).
        struct HookScope {
            // The hook keeps a pointer to a local variable, so it must be removed before this
            // function ends. The inner block removes it before append_entry below, which keeps the
            // entry from being written twice.
            explicit HookScope(LoggedJob *job) { set_cable_lost_hook(append_on_lost_cable, job); }
            ~HookScope() { set_cable_lost_hook(nullptr, nullptr); }
        } hook(&job);
        status = run_script_command(request);
    }
    return append_entry(job, status);
}

// Guards the job's other files: a log line appended to an image, a backup or a trace would spoil
// it.
bool job_log_stands_apart(const CommandLine &options, const ScriptRequest &request, std::string *error) {
    if (options.log.empty()) return true;
    std::vector<std::string> others = script_command_files(request);
    if (!options.trace.empty()) others.push_back(options.trace);
    std::string flash = sim_cable_flash_path(options.cable);
    // The simulated flash file counts only when the command uses the cable.
    if (!flash.empty() && script_command_uses_cable(request)) others.push_back(flash);
    for (const std::string &other : others) {
        if (!paths_name_same_file(options.log, other)) continue;
        *error = "flashbox: el registro " + options.log + " no puede ser otro fichero del trabajo: " + other;
        return false;
    }
    return true;
}
