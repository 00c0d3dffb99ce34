#include "cable/svf_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "cable/field_hex.h"
#include "host/errno_text.h"
#include "host/program_end.h"

namespace {

// From Run-Test/Idle: Select-DR, (Select-IR,) Capture, Shift entry, then the
// length's shifts (the last one into Exit1), Update and back to Idle.
constexpr uint64_t SDR_OVERHEAD_TCK = 5;
constexpr uint64_t SIR_OVERHEAD_TCK = 6;

struct SvfFile {
    FILE *out = nullptr;
    char temp_name[4096] = {}; // set while a temporary file exists
    std::string path;
    // The errno of the first failed write, 0 while there is none; later failures do not replace
    // it, so the message names the original cause.
    int first_error = 0;
    SvfTotals totals;
};

SvfFile svf;

void remove_temp(void *) {
    if (svf.temp_name[0] != '\0') unlink(svf.temp_name);
    svf.temp_name[0] = '\0';
}

void put(const char *text, size_t length) {
    if (!svf.out) return;
    // A short write that leaves errno at 0 is recorded as EIO, since 0 would read as success in
    // svf_finish.
    if (std::fwrite(text, 1, length, svf.out) != length && svf.first_error == 0) svf.first_error = errno ? errno : EIO;
    svf.totals.bytes += length;
}

void put(const std::string &text) { put(text.data(), text.size()); }

std::string failure(const std::string &path, int err) {
    return "flashbox: no se puede escribir el fichero " + path + ": " + errno_text_es(err);
}

} // namespace

// The digit count rounds up: 8 bits take 2 digits, 9 bits take (9 + 3) / 4 = 3.
std::string svf_hex(const uint8_t *bits, int length) { return field_to_hex(bits, length, (length + 3) / 4, true); }

bool svf_begin(const std::string &path, std::string *error) {
    svf = SvfFile{};
    svf.path = path;
    std::string pattern = path + ".XXXXXX";
    if (pattern.size() >= sizeof svf.temp_name) {
        *error = failure(path, ENAMETOOLONG);
        return false;
    }
    std::memcpy(svf.temp_name, pattern.c_str(), pattern.size() + 1);
    int fd = mkstemp(svf.temp_name);
    if (fd < 0) {
        int err = errno;
        svf.temp_name[0] = '\0';
        *error = failure(path, err);
        return false;
    }
    at_program_end(remove_temp, nullptr);
    // mkstemp makes the file private; the job is an ordinary file of the user.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    svf.out = fdopen(fd, "w");
    if (!svf.out) {
        int err = errno;
        close(fd);
        svf_abandon();
        *error = failure(path, err);
        return false;
    }
    static char buffer[1 << 20];
    setvbuf(svf.out, buffer, _IOFBF, sizeof buffer);
    return true;
}

void svf_comment(const std::string &text) {
    size_t at = 0;
    // Runs at least once, so an empty text still gives one comment line, and a trailing newline
    // adds an empty one.
    for (;;) {
        size_t end = text.find('\n', at);
        put("! " + text.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\n");
        if (end == std::string::npos) break;
        at = end + 1;
    }
}

void svf_statement(const char *text, uint64_t tck) {
    put(std::string(text) + "\n");
    svf.totals.tck += tck;
}

std::string svf_sir_text(unsigned code, int length) {
    char line[64];
    std::snprintf(line, sizeof line, "SIR %d TDI (%X);\n", length, code);
    return line;
}

std::string svf_sdr_text(const uint8_t *tdi, int length, const uint8_t *tdo, const uint8_t *mask) {
    std::string line = "SDR " + std::to_string(length) + " TDI (" + svf_hex(tdi, length) + ")";
    if (tdo && mask) line += " TDO (" + svf_hex(tdo, length) + ") MASK (" + svf_hex(mask, length) + ")";
    line += ";\n";
    return line;
}

std::string svf_runtest_text(uint64_t tck) {
    char line[64];
    std::snprintf(line, sizeof line, "RUNTEST IDLE %llu TCK;\n", static_cast<unsigned long long>(tck));
    return line;
}

void svf_sir(unsigned code, int length) {
    put(svf_sir_text(code, length));
    // A 3-bit instruction scan counts 3 + 6 = 9 cycles.
    svf.totals.tck += static_cast<uint64_t>(length) + SIR_OVERHEAD_TCK;
    ++svf.totals.scans;
}

void svf_sdr(const uint8_t *tdi, int length, const uint8_t *tdo, const uint8_t *mask) {
    if (tdo && mask) ++svf.totals.checked_scans;
    put(svf_sdr_text(tdi, length, tdo, mask));
    svf.totals.tck += static_cast<uint64_t>(length) + SDR_OVERHEAD_TCK;
    ++svf.totals.scans;
}

void svf_runtest(uint64_t tck, double seconds) {
    char line[96];
    if (seconds > 0)
        std::snprintf(line, sizeof line, "RUNTEST IDLE %llu TCK %.6G SEC;\n", static_cast<unsigned long long>(tck),
                      seconds);
    else
        std::snprintf(line, sizeof line, "RUNTEST IDLE %llu TCK;\n", static_cast<unsigned long long>(tck));
    put(line, std::strlen(line));
    svf.totals.tck += tck;
    if (seconds > 0) svf.totals.wait_seconds += seconds;
}

void svf_runtest_counted(uint64_t tck, double seconds) {
    put(svf_runtest_text(tck));
    svf.totals.tck += tck;
    svf.totals.wait_seconds += seconds;
}

bool svf_finish(std::string *error) {
    if (!svf.out) {
        *error = failure(svf.path, EBADF);
        return false;
    }
    int err = svf.first_error;
    if (std::fflush(svf.out) != 0 && err == 0) err = errno;
    if (err == 0 && fsync(fileno(svf.out)) != 0 && errno != EINVAL) err = errno;
    if (std::fclose(svf.out) != 0 && err == 0) err = errno;
    svf.out = nullptr;
    if (err == 0 && rename(svf.temp_name, svf.path.c_str()) != 0) err = errno;
    if (err != 0) {
        svf_abandon();
        *error = failure(svf.path, err);
        return false;
    }
    svf.temp_name[0] = '\0';
    remove_program_end_hook(remove_temp, nullptr);
    return true;
}

void svf_abandon() {
    if (svf.out) std::fclose(svf.out);
    svf.out = nullptr;
    remove_temp(nullptr);
    remove_program_end_hook(remove_temp, nullptr);
}

// The totals stay readable after the job ends, until the next svf_begin resets them.
const SvfTotals &svf_totals() { return svf.totals; }
