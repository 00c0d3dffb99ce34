#pragma once
// The simulated parts that program 1 MiB by each method, for the benchmarks
// of the emulated FT2232H: the sim options after the flash file, and the
// blocks the first MiB covers (each erased in the 700 ms the options give).
struct MethodPart {
    const char *method;
    const char *options;
    int blocks;
};

inline constexpr MethodPart METHOD_PARTS[] = {
    {"unlock bypass", "erase-ms=700", 16},
    {"four-cycle", "part=am29lv800bb,no-bypass,erase-ms=700", 19},
    {"write buffer", "part=s29gl128p,erase-ms=700", 8},
    {"Intel word", "part=28f320b3b,erase-ms=700", 23},
};
inline constexpr int METHOD_PART_COUNT = sizeof METHOD_PARTS / sizeof METHOD_PARTS[0];
inline constexpr double ERASE_SECONDS = 0.7;
