#include "recorders/svf_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "cable/field_hex.h"
#include "host/errno_text.h"
#include "host/output_file.h"

namespace {

// From Run-Test/Idle: Select-DR, (Select-IR,) Capture, Shift entry, then the
// length's shifts (the last one into Exit1), Update and back to Idle.
constexpr uint64_t SDR_OVERHEAD_TCK = 5;
constexpr uint64_t SIR_OVERHEAD_TCK = 6;

struct SvfFile {
    FILE *out = nullptr;
    std::string path;
    int first_error = 0;
    SvfTotals totals;
};

SvfFile svf;

void put(const char *text, size_t length) {
    if (!svf.out) return;
    if (std::fwrite(text, 1, length, svf.out) != length && svf.first_error == 0) svf.first_error = errno ? errno : EIO;
    svf.totals.bytes += length;
}

void put(const std::string &text) { put(text.data(), text.size()); }

std::string failure(const std::string &path, int err) {
    return "flashbox: no se puede escribir el fichero " + path + ": " + errno_text_es(err);
}

} // namespace

std::string svf_hex(const uint8_t *bits, int length) { return field_to_hex(bits, length, (length + 3) / 4, true); }

bool svf_begin(const std::string &path, std::string *error) {
    svf = SvfFile{};
    svf.path = path;
    // A regular file grows under a temporary name and takes the name when
    // whole; a device or a FIFO (a player reading it as it comes) is written
    // as it is, and a link leads to the file it names.
    svf.out = create_output_file(path.c_str());
    if (!svf.out) {
        *error = failure(path, errno);
        return false;
    }
    static char buffer[1 << 20];
    setvbuf(svf.out, buffer, _IOFBF, sizeof buffer);
    return true;
}

void svf_comment(const std::string &text) {
    size_t at = 0;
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
    FILE *out = svf.out;
    svf.out = nullptr;
    if (err != 0) {
        abandon_output_file(out);
    } else if (!finish_output_file(out)) {
        err = errno ? errno : EIO;
    }
    if (err != 0) {
        *error = failure(svf.path, err);
        return false;
    }
    return true;
}

void svf_abandon() {
    if (svf.out) abandon_output_file(svf.out);
    svf.out = nullptr;
}

const SvfTotals &svf_totals() { return svf.totals; }
