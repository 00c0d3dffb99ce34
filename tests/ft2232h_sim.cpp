/*
 * Points child processes at the emulated adapter through this process's own environment, which
 * they inherit, and puts the old values back when the object ends. A child must therefore start
 * while the object lives, and objects that overlap must end in the reverse order of their making.
 * The counters come back through a text file in the object's own directory.
 */
#include "tests/ft2232h_sim.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

std::string ft2232h_sim_library() {
#ifdef FT2232H_SIM_LIBRARY
    return FT2232H_SIM_LIBRARY;
#else
    return "";
#endif
}

bool have_ft2232h_sim() {
    struct stat st{};
    std::string lib = ft2232h_sim_library();
    return !lib.empty() && stat(lib.c_str(), &st) == 0;
}

EmulatedFt2232h::EmulatedFt2232h(const std::string &flash_text,
                                 const std::vector<std::pair<std::string, std::string>> &settings) {
    stats_path_ = dir_.file("stats");
    set("LD_PRELOAD", ft2232h_sim_library());
    set("FT2232H_SIM", flash_text);
    set("FT2232H_SIM_STATS", stats_path_);
    // Applied after the emulator's own variables, so a setting of the same name wins.
    for (const auto &[name, value] : settings) set(name, value);
    // An ASan-built flashbox finds the emulator ahead of its runtime in the
    // list of libraries; the emulator replaces no allocator, so that order
    // is sound.
    const char *asan = std::getenv("ASAN_OPTIONS");
    set("ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0");
}

void EmulatedFt2232h::set(const std::string &name, const std::string &value) {
    const char *old = std::getenv(name.c_str());
    // The \x01 marks a variable that was unset, which an empty string could not tell from one set
    // to nothing.
    saved_.emplace_back(name, old ? std::string(old) : std::string("\x01"));
    setenv(name.c_str(), value.c_str(), 1);
}

EmulatedFt2232h::~EmulatedFt2232h() {
    // Backwards, so a name set twice ends with its first saved value.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second == "\x01") unsetenv(it->first.c_str());
        else setenv(it->first.c_str(), it->second.c_str(), 1);
    }
}

// Takes lines of the form "name: number" and skips others; a missing file gives an empty map.
std::map<std::string, double> EmulatedFt2232h::stats() const {
    std::map<std::string, double> out;
    std::ifstream in(stats_path_);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        out[line.substr(0, colon)] = std::strtod(line.c_str() + colon + 2, nullptr);
    }
    return out;
}
