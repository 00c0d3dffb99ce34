// UrJTAG 0.10, a JTAG tool written by others, as an independent reader of
// every flash part the simulated receiver carries: its CFI detection and its
// reads through the L64108's boundary register set beside `flashbox info`
// and `flashbox read` of the same flash file. Where the two disagree one of
// them reads the hardware wrongly; the row names the part and what differed.
//
// One difference is the hardware's own and allowed: a top-boot part with a
// version 1.0 CFI table (no boot flag) lists its regions from the small
// blocks up. UrJTAG keeps that order; flashbox, like Linux, takes the top
// boot from the device ID and lists the blocks in address order, and says
// so: "arranque: superior (por el identificador)". There, and only there,
// flashbox's regions are UrJTAG's reversed.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/fault_log.h"
#include "sim/flash_parts.h"
#include "tests/pty_support.h"
#include "tests/receiver_sim_process.h"
#include "tests/temp_dir.h"
#include "tests/urjtag_run.h"

namespace {

// A row: "" is the receiver's own part.
std::vector<std::string> simulated_parts() {
    std::vector<std::string> parts = {""};
    std::istringstream in(sim_part_names());
    std::string name;
    while (std::getline(in, name, ',')) {
        name.erase(0, name.find_first_not_of(' '));
        if (!name.empty()) parts.push_back(name);
    }
    return parts;
}

std::string row_name(const std::string &part) { return part.empty() ? "default" : part; }

uint32_t part_bytes(const std::string &part) {
    const SimPart *p = part.empty() ? &default_sim_part() : find_sim_part(part);
    return p ? p->bytes : 0;
}

// Random bytes, the same on every run of a row.
std::vector<uint8_t> seeded_pattern(const std::string &part, uint32_t bytes) {
    uint32_t seed = 2166136261u; // FNV-1a of the name
    for (unsigned char c : row_name(part)) seed = (seed ^ c) * 16777619u;
    std::mt19937 gen(seed);
    std::vector<uint8_t> pattern(bytes);
    for (auto &b : pattern) b = static_cast<uint8_t>(gen());
    return pattern;
}

// One span of the flash that UrJTAG reads with readmem into a file of its
// own, and flashbox reads with read --address --length.
struct Span {
    std::string file;
    uint32_t offset;
    uint32_t bytes;
};

// The first and last 256 words, and two words at word 2^k for every word
// address line k: each line alone high once, up to A23 on a 16 MiB part.
std::vector<Span> spans_of(uint32_t size) {
    std::vector<Span> spans = {{"lo.bin", 0, 0x200}, {"hi.bin", size - 0x200, 0x200}};
    for (uint32_t k = 0; (1u << k) < size / 2; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "a%02u.bin", k);
        spans.push_back({name, 2u << k, 4});
    }
    return spans;
}

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

std::string sim_option(const std::string &part) { return part.empty() ? "" : ",part=" + part; }

std::map<std::string, std::string> info_lines(const std::string &out) {
    std::map<std::string, std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) lines[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return lines;
}

// "" when UrJTAG's bytes equal the others', else the first that differs.
std::string difference(const std::vector<uint8_t> &urjtag, const std::vector<uint8_t> &other, const char *other_name,
                       uint32_t offset) {
    if (urjtag.size() != other.size())
        return "UrJTAG has " + std::to_string(urjtag.size()) + " bytes, " + other_name + " " +
               std::to_string(other.size());
    for (size_t i = 0; i < urjtag.size(); ++i)
        if (urjtag[i] != other[i])
            return "byte " + hex(offset + static_cast<uint32_t>(i)) + ": UrJTAG " + hex(urjtag[i]) + ", " + other_name +
                   " " + hex(other[i]);
    return "";
}

// Generous bounds: UrJTAG takes a few seconds per row on one CPU, several
// times that across CPUs on a loaded machine.
constexpr int URJTAG_MS = 240000;

class UrjtagPeer : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (!have_urjtag()) GTEST_SKIP() << "UrJTAG is not installed (apt-get install urjtag)";
    }
};

TEST_P(UrjtagPeer, ReadsTheFlashAsFlashboxDoes) {
    const std::string part = GetParam();
    const std::string row = "part " + row_name(part) + ": ";
    const uint32_t size = part_bytes(part);
    ASSERT_GT(size, 0x400u) << row << "not in the simulator's part table";
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<uint8_t> pattern = seeded_pattern(part, size);
    write_bytes(dir.file("urjtag.bin"), pattern);
    write_bytes(dir.file("flashbox.bin"), pattern);
    const std::vector<Span> spans = spans_of(size);

    // UrJTAG, with receiver-sim on the same CPU.
    std::vector<std::string> commands = {"endian big"}; // readmem writes words high byte first, as the file
    for (const auto &s : spans) commands.push_back("readmem " + hex(s.offset) + " " + hex(s.bytes) + " " + s.file);
    commands.push_back("peek " + hex(size - 2));
    UrjtagRun urjtag;
    std::string sim_errors;
    {
        ReceiverSimProcess sim(dir.file("urjtag.bin") + sim_option(part));
        ASSERT_NE(sim.port(), 0u) << row << sim.start_error();
        const int cpu = current_cpu();
        pin_to_cpu(sim.pid(), cpu);
        urjtag = run_urjtag(dir.path(), sim.port(), commands, cpu, URJTAG_MS);
        sim.stop(SIGTERM);
        sim_errors = sim.stderr_text();
    }
    ASSERT_EQ(urjtag.status, 0) << row << "jtag ended with status " << urjtag.status << ":\n" << urjtag.log;
    const std::vector<std::string> errors = urjtag_errors(urjtag.log);
    ASSERT_TRUE(errors.empty()) << row << "UrJTAG said " << errors.front() << "\n" << urjtag.log;
    for (FaultKind kind : {FaultKind::contention, FaultKind::foreign_cell, FaultKind::we_oe_low,
                           FaultKind::write_while_busy})
        EXPECT_EQ(sim_errors.find(fault_description(kind)), std::string::npos)
            << row << "receiver-sim saw a bus fault under UrJTAG:\n" << sim_errors;
    const UrjtagFlash u = urjtag_flash(urjtag.log);
    ASSERT_TRUE(u.found) << row << "UrJTAG found no CFI flash:\n" << urjtag.log;
    ASSERT_EQ(u.size_bytes, size) << row << "UrJTAG's size is not the part's";

    // flashbox on a copy of the same file.
    const RunResult info = run_flashbox({"--cable", "sim:" + dir.file("flashbox.bin") + sim_option(part), "info"});
    ASSERT_EQ(info.status, 0) << row << "flashbox info:\n" << info.out << info.err;
    auto fb = info_lines(info.out);
    EXPECT_EQ(fb["tamano"], std::to_string(u.size_bytes)) << row << "size differs";
    const std::string command_set = u.command_set == 2 ? "AMD" : u.command_set == 3 ? "Intel" : hex(u.command_set);
    EXPECT_EQ(fb["comandos"], command_set) << row << "command set differs (UrJTAG " << hex(u.command_set) << ")";
    EXPECT_EQ(fb["bufer"], std::to_string(u.buffer_bytes)) << row << "write buffer differs";
    std::vector<UrjtagRegion> regions = u.regions;
    const bool top_by_id = fb["arranque"] == "superior (por el identificador)";
    if (top_by_id) std::reverse(regions.begin(), regions.end());
    EXPECT_EQ(fb["regiones"], regions_text(regions))
        << row << "erase regions differ: UrJTAG lists " << regions_text(u.regions) << " (arranque: " << fb["arranque"]
        << (top_by_id ? ", so flashbox should list them reversed)" : ")");

    std::vector<uint8_t> last_by_flashbox; // flashbox's read of the span that ends the flash
    for (const auto &s : spans) {
        const std::string fb_file = dir.file("fb_" + s.file);
        const RunResult read = run_flashbox({"--cable", "sim:" + dir.file("flashbox.bin") + sim_option(part), "read",
                                             fb_file, "--raw", "--address", hex(0xBFC00000u + s.offset).substr(2),
                                             "--length", std::to_string(s.bytes)});
        ASSERT_EQ(read.status, 0) << row << "flashbox read at " << hex(s.offset) << ":\n" << read.out << read.err;
        const std::vector<uint8_t> file(pattern.begin() + s.offset, pattern.begin() + s.offset + s.bytes);
        const std::vector<uint8_t> by_urjtag = file_bytes(dir.file(s.file));
        const std::vector<uint8_t> by_flashbox = file_bytes(fb_file);
        const std::string vs_flashbox = difference(by_urjtag, by_flashbox, "flashbox read", s.offset);
        EXPECT_EQ(vs_flashbox, "") << row << s.bytes << " bytes at " << hex(s.offset) << " differ: " << vs_flashbox;
        const std::string vs_file = difference(by_urjtag, file, "the file", s.offset);
        EXPECT_EQ(vs_file, "") << row << s.bytes << " bytes at " << hex(s.offset) << " differ: " << vs_file;
        if (s.offset + s.bytes == size && by_flashbox.size() == s.bytes) last_by_flashbox = by_flashbox;
    }
    const std::vector<UrjtagPeek> peeks = urjtag_peeks(urjtag.log);
    ASSERT_EQ(peeks.size(), 1u) << row << "no peek of the last word in:\n" << urjtag.log;
    EXPECT_EQ(peeks[0].address, size - 2) << row;
    EXPECT_EQ(hex(peeks[0].word), hex(static_cast<uint16_t>(pattern[size - 2] << 8 | pattern[size - 1])))
        << row << "UrJTAG's peek of the last word differs from the file";
    ASSERT_GE(last_by_flashbox.size(), 2u) << row << "flashbox read nothing at the end";
    const size_t n = last_by_flashbox.size();
    EXPECT_EQ(hex(peeks[0].word), hex(static_cast<uint16_t>(last_by_flashbox[n - 2] << 8 | last_by_flashbox[n - 1])))
        << row << "UrJTAG's peek of the last word differs from flashbox read";
}

INSTANTIATE_TEST_SUITE_P(SimulatedParts, UrjtagPeer, ::testing::ValuesIn(simulated_parts()),
                         [](const auto &info) { return row_name(info.param); });

} // namespace
