#pragma once
// Whole menu sessions against the simulated receiver for the image commands:
// image files in a temporary folder, the flash seeded with former contents
// that no image holds, and helpers that read the console as a user would.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/menu.h"
#include "image/image_format.h"
#include "tests/sim_fixture.h"
#include "tests/support/count_of.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"

namespace image_session {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t FLASH_WORDS = 0x80000;
constexpr uint32_t SECTOR_WORDS = 0x8000;

inline uint32_t cpu_address_of(int n) { return 0xBFC00000u + uint32_t(n) * 0x10000; }
inline uint32_t first_word_of(int n) { return uint32_t(n) * SECTOR_WORDS; }

using test_words::former_word;
using test_words::image_word;

// An image of the first `words` test words; extra_byte adds a lone last byte.
inline Bytes image_bytes(bool magic, uint32_t address, uint32_t length, uint32_t words, bool extra_byte = false) {
    Bytes b = test_images::image_bytes(address, length, test_images::image_words(words), magic);
    if (extra_byte) b.push_back(0x77);
    return b;
}

inline std::string hex(uint32_t v, const char *format = "%X") {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// The text between the first `from` and the following `to` (or the end).
inline std::string between(const std::string &text, const std::string &from, const std::string &to) {
    size_t a = text.find(from);
    if (a == std::string::npos) return "";
    size_t b = text.find(to, a + from.size());
    return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// The Test line of a spot check, as the user reads it: the flash's first four
// and last four words of sector n and the verdict.
inline std::string test_line(int n, const uint16_t first[4], const uint16_t last[4], bool ok) {
    char buf[128];
    // Each word is followed by a blank, so two blanks stand before the verdict.
    std::snprintf(buf, sizeof buf, "\rTest s:%2d d:%05X Ini:%04X %04X %04X %04X Fin:%04X %04X %04X %04X ", n,
                  cpu_address_of(n), first[0], first[1], first[2], first[3], last[0], last[1], last[2], last[3]);
    return std::string(buf) + (ok ? " ok\n" : " error\n");
}

inline int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

inline bool is_char_device(const char *path) {
    struct stat st {};
    return stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

} // namespace image_session

class ImageSession : public SimFixture {
  protected:
    void SetUp() override {
        SimFixture::SetUp();
        ASSERT_TRUE(dir.ok());
    }

    // Runs a whole session (TRST pulse, banner, menu) on the keys and lines
    // given; the exit status, or -1 when the session returned after key "0".
    int run(const std::string &input) {
        con.input = input;
        return status_of([] { run_menu_session(); });
    }

    std::string image(const std::string &name, const image_session::Bytes &bytes) {
        std::string path = dir.file(name);
        write_bytes(path, bytes);
        return path;
    }

    void seed_flash() {
        for (uint32_t w = 0; w < image_session::FLASH_WORDS; ++w) set_flash_word(w, image_session::former_word(w));
    }

    TempDir dir;
};
