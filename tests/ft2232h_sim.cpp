/*
 * Prepares the files and the environment for child processes that use the emulated adapter. An
 * EmulatedFt2232h changes this process's own environment, which children started later inherit,
 * and its destructor puts the former values back. Counters return through a file in the object's
 * own directory.
 */
#include "tests/ft2232h_sim.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "tests/pty_support.h"
#include "tests/support/flash_file.h"
#include "tests/test_images.h"
#include "tests/test_words.h"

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

// Asks the binary itself: it looks for the message of a build without the cable and ignores the
// exit status.
bool have_ftdi_cable() {
    RunResult r = run_flashbox({"--cable", "ftdi,layout=nada", "info"});
    return r.err.find("sin el cable ftdi") == std::string::npos;
}

std::vector<uint16_t> write_comparison_files(const TempDir &dir, uint32_t count) {
    std::vector<uint16_t> words = test_images::image_words(count);
    // count must be above 17 for the blank word to exist.
    words[17] = 0xFFFF;
    write_bytes(dir.file("sim.bin"), flash_file::flash_bytes(test_words::former_word));
    write_bytes(dir.file("usb.bin"), flash_file::flash_bytes(test_words::former_word));
    write_bytes(dir.file("image.bin"), test_images::image_bytes(0xBFC10000, 2 * count, words));
    return words;
}

EmulatedFt2232h::EmulatedFt2232h(const std::string &flash_text,
                                 const std::vector<std::pair<std::string, std::string>> &settings) {
    stats_path_ = dir_.file("stats");
    set("LD_PRELOAD", ft2232h_sim_library());
    set("FT2232H_SIM", flash_text);
    set("FT2232H_SIM_STATS", stats_path_);
    for (const auto &[name, value] : settings) set(name, value);
    // An ASan-built flashbox finds the emulator ahead of its runtime in the
    // list of libraries; the emulator replaces no allocator, so that order
    // is sound.
    const char *asan = std::getenv("ASAN_OPTIONS");
    set("ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0");
}

void EmulatedFt2232h::set(const std::string &name, const std::string &value) {
    const char *old = std::getenv(name.c_str());
    // A lone \x01 marks a variable that was unset, so one that was set but empty is restored as
    // empty, not removed.
    saved_.emplace_back(name, old ? std::string(old) : std::string("\x01"));
    setenv(name.c_str(), value.c_str(), 1);
}

EmulatedFt2232h::~EmulatedFt2232h() {
    // Newest first, so a name set twice ends at its oldest value: unset, then a, then b goes back
    // to a, then to unset.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second == "\x01") unsetenv(it->first.c_str());
        else setenv(it->first.c_str(), it->second.c_str(), 1);
    }
}

// A line "tck: 120" gives key tck and value 120; lines without ": " are skipped, and a file that
// cannot be opened gives an empty map.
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
