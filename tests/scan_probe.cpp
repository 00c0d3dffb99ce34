#include "tests/scan_probe.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "adapters/cable_table.h"
#include "cable/cable.h"
#include "host/program_end.h"
#include "jtag/scan.h"
#include "tests/program_run.h"
#include "tests/temp_dir.h"

namespace {

constexpr int ID_BITS = 32;
constexpr uint32_t L64108_IDCODE = 0x6139D06D;

const char CABLE_VARIABLE[] = "FLASHBOX_SCAN_PROBE_CABLE";
const char PROBE_VARIABLE[] = "FLASHBOX_SCAN_PROBE";
const char OUTPUT_VARIABLE[] = "FLASHBOX_SCAN_PROBE_OUTPUT";

CapturedBits text_of(const uint8_t *bits, int count) {
    CapturedBits s;
    for (int k = 0; k < count; ++k) s += bits[k] ? '1' : '0';
    return s;
}

uint32_t value_of(const uint8_t *bits) {
    uint32_t v = 0;
    for (int k = 0; k < ID_BITS; ++k) v |= static_cast<uint32_t>(bits[k] & 1) << k;
    return v;
}

void set_variable(const char *name, const std::string &value, std::vector<std::pair<std::string, std::string>> *saved) {
    const char *old = std::getenv(name);
    saved->emplace_back(name, old ? old : "\x01");
    setenv(name, value.c_str(), 1);
}

} // namespace

std::string probe_bypass_across_reset() {
    const std::vector<uint8_t> ones(ID_BITS, 1);
    uint8_t before[ID_BITS], after[ID_BITS];
    scan_ir(IR_BYPASS);
    scan_dr_capture(ones.data(), ID_BITS, before);
    scan_tap_reset();
    scan_ir(IR_BYPASS);
    scan_dr_capture(ones.data(), ID_BITS, after);
    scan_flush();
    return text_of(before, ID_BITS) + "\n" + text_of(after, ID_BITS) + "\n";
}

std::string probe_identification_reads(int count) {
    const std::vector<uint8_t> ones(ID_BITS, 1);
    std::vector<uint8_t> bits(static_cast<size_t>(count) * ID_BITS, 2);
    scan_ir(IR_IDCODE);
    for (int i = 0; i < count; ++i) scan_dr_capture(ones.data(), ID_BITS, &bits[static_cast<size_t>(i) * ID_BITS]);
    scan_flush();
    int bad = 0, first = -1;
    for (int i = 0; i < count; ++i)
        if (value_of(&bits[static_cast<size_t>(i) * ID_BITS]) != L64108_IDCODE && bad++ == 0) first = i;
    std::string out = "bad " + std::to_string(bad);
    if (first >= 0) out += " first " + text_of(&bits[static_cast<size_t>(first) * ID_BITS], ID_BITS);
    return out + "\n";
}

std::string run_probe(const std::string &cable, const std::string &probe) {
    std::string error;
    if (open_cable(cable, &error) != 0) return "open: " + error;
    scan_trst(1); // TRST released, as at the tool's start
    const std::string reads = "identification-reads:";
    if (probe == "bypass-across-reset") return probe_bypass_across_reset();
    if (probe.compare(0, reads.size(), reads) == 0) return probe_identification_reads(std::atoi(probe.c_str() + reads.size()));
    return "no such probe: " + probe;
}

std::string run_probe_in_child(const std::string &cable, const std::string &probe, int *status, std::string *err) {
    TempDir dir;
    const std::string output = dir.file("probe.txt");
    std::vector<std::pair<std::string, std::string>> saved;
    set_variable(CABLE_VARIABLE, cable, &saved);
    set_variable(PROBE_VARIABLE, probe, &saved);
    set_variable(OUTPUT_VARIABLE, output, &saved);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    RunResult r = run_program({self, "--gtest_also_run_disabled_tests", "--gtest_filter=ScanProbeChild.DISABLED_RunsTheProbeNamed"},
                              "", 240000);
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        if (it->second == "\x01") unsetenv(it->first.c_str());
        else setenv(it->first.c_str(), it->second.c_str(), 1);
    }
    *status = r.status;
    *err = r.err;
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool run_probe_if_child() {
    const char *cable = std::getenv(CABLE_VARIABLE), *probe = std::getenv(PROBE_VARIABLE),
               *output = std::getenv(OUTPUT_VARIABLE);
    if (!cable || !probe || !output) return false;
    const std::string result = run_probe(cable, probe);
    std::ofstream(output) << result;
    run_program_end_hooks(); // the cable closed: the emulator's counters written
    return true;
}
