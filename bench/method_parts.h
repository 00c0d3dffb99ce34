#pragma once
// The simulated parts that program 1 MiB by each method, for the benchmarks
// of the emulated FT2232H: the sim options after the flash file (the erase
// time goes after them), and the blocks the first MiB covers.
#include <string>

struct MethodPart {
    const char *method;
    const char *options;
    int blocks;
};

inline constexpr MethodPart METHOD_PARTS[] = {
    {"unlock bypass", "", 16},
    {"four-cycle", "part=am29lv800bb,no-bypass", 19},
    {"write buffer", "part=s29gl128p", 8},
    {"Intel word", "part=28f320b3b", 23},
};
inline constexpr int METHOD_PART_COUNT = sizeof METHOD_PARTS / sizeof METHOD_PARTS[0];

// The sim options of a part with its block erase time.
inline std::string method_part_options(const MethodPart &m, long erase_ms) {
    return std::string(m.options) + (*m.options ? "," : "") + "erase-ms=" + std::to_string(erase_ms);
}
