#include "console/job_log.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "cable/cable_lost.h"
#include "cable/cable_sim.h"
#include "host/append_line.h"
#include "host/same_file.h"
#include "host/errno_text.h"
#include "host/utc_time.h"

namespace {

// The length of the UTF-8 sequence that starts at text[i], 0 when none does.
size_t utf8_length(const std::string &text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    const unsigned char next = static_cast<unsigned char>(text[i + 1]);
    // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
    if ((c == 0xE0 && next < 0xA0) || (c == 0xED && next >= 0xA0) || (c == 0xF0 && next < 0x90) ||
        (c == 0xF4 && next >= 0x90))
        return 0;
    return n;
}

// The log open_job_log opened, until its line is appended.
int opened_log_fd = -1;
std::string opened_log_name;

std::string hex32(uint32_t v) {
    char text[12];
    std::snprintf(text, sizeof text, "\"%08X\"", v);
    return text;
}

} // namespace

std::string json_string(const std::string &text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            out += code;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (size_t n = utf8_length(text, i)) {
            out.append(text, i, n);
            i += n - 1;
        } else {
            out += "\\ufffd";
        }
    }
    return out + "\"";
}

std::string job_log_line(const JobLogEntry &e) {
    const std::time_t start = std::chrono::system_clock::to_time_t(e.start);
    std::tm utc = utc_calendar(start);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string line = std::string("{\"start\":\"") + when + "\",\"command\":" + json_string(e.command);
    line += ",\"arguments\":[";
    for (size_t i = 0; i < e.arguments.size(); ++i) line += (i ? "," : "") + json_string(e.arguments[i]);
    line += "],\"cable\":" + (e.cable.empty() ? std::string("null") : json_string(e.cable));
    const JobRecord &r = e.record;
    line += ",\"idcode\":" + (r.has_idcode ? hex32(r.idcode) : std::string("null"));
    char part[16];
    std::snprintf(part, sizeof part, "\"%04X:%04X\"", r.manufacturer, r.device);
    line += ",\"part\":" + (r.has_part ? std::string(part) : std::string("null"));
    line += ",\"image_crc32\":" + (r.image.finished ? json_string(r.image.crc_hex) : std::string("null"));
    line += ",\"image_sha256\":" +
            (r.image.finished && !r.image.sha_hex.empty() ? json_string(r.image.sha_hex) : std::string("null"));
    line += ",\"blocks_done\":[";
    for (size_t i = 0; i < r.blocks_done.size(); ++i) line += (i ? "," : "") + std::to_string(r.blocks_done[i]);
    char tail[64];
    std::snprintf(tail, sizeof tail, "],\"status\":%d,\"seconds\":%.3f}\n", e.status, e.seconds);
    return line + tail;
}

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
    const CommandLine &options;
    const ScriptRequest &request;
    std::chrono::system_clock::time_point start;
    std::chrono::steady_clock::time_point began;
};

int append_entry(const LoggedJob &job, int status) {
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
    if (options.log.empty()) return run_script_command(request);
    LoggedJob job{options, request, std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
    int status;
    {
        // Off again however the job leaves (a test's end of program throws).
        struct HookScope {
            explicit HookScope(LoggedJob *job) { set_cable_lost_hook(append_on_lost_cable, job); }
            ~HookScope() { set_cable_lost_hook(nullptr, nullptr); }
        } hook(&job);
        status = run_script_command(request);
    }
    return append_entry(job, status);
}

bool job_log_stands_apart(const CommandLine &options, const ScriptRequest &request, std::string *error) {
    if (options.log.empty()) return true;
    std::vector<std::string> others = script_command_files(request);
    if (!options.trace.empty()) others.push_back(options.trace);
    std::string flash = sim_cable_flash_path(options.cable);
    if (!flash.empty() && script_command_uses_cable(request)) others.push_back(flash);
    for (const std::string &other : others) {
        if (!paths_name_same_file(options.log, other)) continue;
        *error = "flashbox: el registro " + options.log + " no puede ser otro fichero del trabajo: " + other;
        return false;
    }
    return true;
}
