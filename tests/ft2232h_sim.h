#pragma once
// The emulated FT2232H (build/libft2232h-sim.so) for the programs a test
// starts: while an EmulatedFt2232h lives, every child process loads it in
// place of libusb-1.0, with the simulated receiver on the given flash file.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/temp_dir.h"

bool have_ft2232h_sim();
std::string ft2232h_sim_library();
// Whether the flashbox under test was built with the ftdi cable.
bool have_ftdi_cable();

// The files a comparison of the emulated FT2232H with the simulated cable
// starts from, in dir: sim.bin and usb.bin with the same former words, and
// image.bin, count image words from 0xBFC10000 with word 17 blank (a word
// the job skips). Returns the image's words.
std::vector<uint16_t> write_comparison_files(const TempDir &dir, uint32_t count);

class EmulatedFt2232h {
  public:
    // flash_text: FLASHFILE[,OPTION...]; settings: more FT2232H_SIM_* variables.
    explicit EmulatedFt2232h(const std::string &flash_text,
                             const std::vector<std::pair<std::string, std::string>> &settings = {});
    ~EmulatedFt2232h();
    EmulatedFt2232h(const EmulatedFt2232h &) = delete;
    EmulatedFt2232h &operator=(const EmulatedFt2232h &) = delete;

    // The counters of the last close; empty when none was written.
    std::map<std::string, double> stats() const;
    const std::string &stats_path() const { return stats_path_; }

  private:
    TempDir dir_;
    std::string stats_path_;
    std::vector<std::pair<std::string, std::string>> saved_;
    void set(const std::string &name, const std::string &value);
};
