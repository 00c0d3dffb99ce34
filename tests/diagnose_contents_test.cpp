// flashbox diagnose on a flash that holds words nobody knows in advance:
// every data line and every address line of the flash that answers is
// judged from the contents, a broken one named with status 1, a sound
// board all "ok" with status 0 for every part, an erased flash never a
// "falla"; the same table through sim:, ftdi and openocd:.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/flash_parts.h"
#include "sim/sim_options.h"
#include "tests/fake_openocd.h"
#include "tests/ft2232h_sim.h"
#include "tests/pty_support.h"
#include "tests/temp_dir.h"

namespace {

constexpr uint32_t MIB = 0x100000;

// Random words, the same for a seed, as the flash file holds them (high
// byte first).
std::vector<uint16_t> random_words(uint32_t bytes, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint16_t> words(bytes / 2);
    for (uint16_t &w : words) w = static_cast<uint16_t>(gen());
    return words;
}

std::vector<uint8_t> file_of(const std::vector<uint16_t> &words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w >> 8));
        bytes.push_back(static_cast<uint8_t>(w));
    }
    return bytes;
}

// The flash bus lines of a flash of that size: D0..D15, A1..A(top).
std::vector<std::string> bus_lines(uint32_t bytes) {
    std::vector<std::string> names;
    for (int i = 0; i < 16; ++i) names.push_back("D" + std::to_string(i));
    for (int a = 1; (1u << a) < bytes; ++a) names.push_back("A" + std::to_string(a));
    return names;
}

std::map<std::string, std::string> table_of(const std::string &out) {
    std::map<std::string, std::string> table;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(": ");
        if (colon != std::string::npos) table[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return table;
}

uint32_t part_bytes(const std::string &part) {
    const SimPart *p = find_sim_part(part);
    return p != nullptr ? p->bytes : MIB;
}

std::string sim_cable(const std::string &file, const std::string &part, const std::string &options) {
    std::string text = "sim:" + file;
    if (!part.empty()) text += ",part=" + part;
    if (!options.empty()) text += "," + options;
    return text;
}

struct Fault {
    const char *name;
    const char *part; // "" for the receiver's own
    const char *options;
    std::map<std::string, std::string> lines; // the lines that are not "ok"
};

void PrintTo(const Fault &f, std::ostream *os) { *os << f.name << " (" << f.options << ")"; }

class DiagnoseOnContents : public ::testing::TestWithParam<Fault> {};

TEST_P(DiagnoseOnContents, NamesTheLineAndChangesNothing) {
    const Fault &f = GetParam();
    TempDir dir;
    const uint32_t bytes = part_bytes(f.part);
    const std::vector<uint8_t> contents = file_of(random_words(bytes, 7));
    write_bytes(dir.file("f.bin"), contents);
    RunResult r = run_flashbox({"--cable", sim_cable(dir.file("f.bin"), f.part, f.options), "diagnose"});
    EXPECT_EQ(r.status, f.lines.empty() ? 0 : 1) << r.out << r.err;
    std::map<std::string, std::string> table = table_of(r.out);
    for (const std::string &line : bus_lines(bytes)) {
        auto given = f.lines.find(line);
        EXPECT_EQ(table[line], given != f.lines.end() ? given->second : "ok") << line << "\n" << r.out;
    }
    // No line of the flash bus past the flash's own top line.
    const std::string beyond = "A" + std::to_string(bus_lines(bytes).size() - 16 + 1);
    EXPECT_EQ(table.count(beyond), 0u) << r.out;
    EXPECT_TRUE(file_bytes(dir.file("f.bin")) == contents) << "the flash changed";
}

const std::string ALIKE = "falla (no distingue sus palabras)";

INSTANTIATE_TEST_SUITE_P(
    Faults, DiagnoseOnContents,
    ::testing::Values(
        Fault{"sound_1mib", "", "", {}},
        Fault{"data_stuck_low", "", "stuck=D11:0", {{"D11", "falla (baja)"}}},
        Fault{"data_stuck_high", "", "stuck=D5:1", {{"D5", "falla (alta)"}}},
        Fault{"data_open", "", "open=D14", {{"D14", "falla (alta)"}}},
        Fault{"data_short", "", "short=D3:D4", {{"D3", "falla (unida a D4)"}, {"D4", "falla (unida a D3)"}}},
        Fault{"data_short_upper", "", "short=D9:D14", {{"D9", "falla (unida a D14)"}, {"D14", "falla (unida a D9)"}}},
        Fault{"address_query_stuck_high", "", "stuck=A5:1", {{"A5", "falla (alta)"}}},
        Fault{"address_query_open", "", "open=A3", {{"A3", "falla (alta)"}}},
        Fault{"address_below_block_stuck_low", "", "stuck=A12:0", {{"A12", ALIKE}}},
        Fault{"address_below_block_stuck_high", "", "stuck=A9:1", {{"A9", ALIKE}}},
        Fault{"address_below_block_open", "", "open=A14", {{"A14", ALIKE}}},
        Fault{"address_above_block_stuck_high", "", "stuck=A19:1", {{"A19", ALIKE}}},
        Fault{"address_above_block_stuck_low", "", "stuck=A17:0", {{"A17", ALIKE}}},
        Fault{"address_above_block_open", "", "open=A17", {{"A17", ALIKE}}},
        Fault{"address_short", "", "short=A9:A10", {{"A9", "falla (unida a A10)"}, {"A10", "falla (unida a A9)"}}},
        Fault{"address_short_low", "", "short=A2:A3", {{"A2", "falla (unida a A3)"}, {"A3", "falla (unida a A2)"}}},
        Fault{"address_short_high", "", "short=A18:A19",
              {{"A18", "falla (unida a A19)"}, {"A19", "falla (unida a A18)"}}},
        Fault{"sound_16mib", "s29gl128p", "", {}},
        Fault{"data_stuck_low_16mib", "s29gl128p", "stuck=D14:0", {{"D14", "falla (baja)"}}},
        Fault{"data_stuck_high_16mib", "s29gl128p", "stuck=D0:1", {{"D0", "falla (alta)"}}},
        Fault{"data_short_16mib", "s29gl128p", "short=D7:D8", {{"D7", "falla (unida a D8)"}, {"D8", "falla (unida a D7)"}}},
        Fault{"address_below_block_stuck_16mib", "s29gl128p", "stuck=A12:0", {{"A12", ALIKE}}},
        Fault{"address_below_block_open_16mib", "s29gl128p", "open=A16", {{"A16", ALIKE}}},
        Fault{"address_top_stuck_high_16mib", "s29gl128p", "stuck=A23:1", {{"A23", ALIKE}}},
        Fault{"address_above_block_stuck_low_16mib", "s29gl128p", "stuck=A20:0", {{"A20", ALIKE}}},
        Fault{"address_above_block_open_16mib", "s29gl128p", "open=A21", {{"A21", ALIKE}}},
        Fault{"address_short_16mib", "s29gl128p", "short=A20:A21",
              {{"A20", "falla (unida a A21)"}, {"A21", "falla (unida a A20)"}}}),
    [](const auto &info) { return std::string(info.param.name); });

std::vector<std::string> part_names() {
    std::vector<std::string> names = {""};
    std::istringstream in(sim_part_names());
    std::string name;
    while (std::getline(in, name, ',')) {
        if (!name.empty() && name[0] == ' ') name.erase(0, 1);
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

// Every part, sound: all its lines work on random contents; erased, nothing
// fails (the contents cannot tell the higher address lines).
TEST(DiagnoseEveryPart, SoundBoardsPassOnRandomAndErasedFlash) {
    ASSERT_GT(part_names().size(), 2u);
    for (const std::string &part : part_names()) {
        TempDir dir;
        const uint32_t bytes = part_bytes(part);
        write_bytes(dir.file("f.bin"), file_of(random_words(bytes, 11)));
        RunResult r = run_flashbox({"--cable", sim_cable(dir.file("f.bin"), part, ""), "diagnose"});
        EXPECT_EQ(r.status, 0) << part << "\n" << r.out;
        std::map<std::string, std::string> table = table_of(r.out);
        for (const std::string &line : bus_lines(bytes)) EXPECT_EQ(table[line], "ok") << part << " " << line;
        EXPECT_EQ(table["veredicto"], "todas las lineas funcionan") << part;

        RunResult erased = run_flashbox({"--cable", sim_cable(dir.file("e.bin"), part, ""), "diagnose"});
        EXPECT_EQ(erased.status, 0) << part << "\n" << erased.out;
        EXPECT_EQ(erased.out.find(": falla"), std::string::npos) << part << "\n" << erased.out;
        table = table_of(erased.out);
        EXPECT_EQ(table["A1"], "ok") << part; // told by the query
        EXPECT_EQ(table["A" + std::to_string(bus_lines(bytes).size() - 16)], "sin probar") << part;
    }
}

// TDI on a sound board through a cable that shifts whole scans, whose
// pattern comes back 32 bits late (no lead-in), and through one that
// clocks bit by bit (33): "ok" on both, with no emulated adapter needed.
TEST(DiagnoseTdi, ScanLevelAndBitLevelCablesSeeItWork) {
    const std::vector<uint16_t> words = random_words(MIB, 5);
    TempDir dir;
    write_bytes(dir.file("f.bin"), file_of(words));
    FakeOpenOcd server;
    ASSERT_NE(server.port(), 0u);
    server.with_receiver([&](Receiver &r) {
        for (uint32_t w = 0; w < r.flash().words(); ++w) r.flash().array()[w] = words[w];
    });
    for (const std::string &cable : {"sim:" + dir.file("f.bin"), server.cable()}) {
        RunResult r = run_flashbox({"--cable", cable, "diagnose"});
        EXPECT_EQ(r.status, 0) << cable << "\n" << r.out << r.err;
        EXPECT_EQ(table_of(r.out)["TDI"], "ok") << cable << "\n" << r.out;
    }
}

// The same diagnosis, line for line, through every cable: the simulated
// receiver itself, the emulated FT2232H and OpenOCD's Tcl server.
TEST(DiagnoseThroughCables, EveryCableGivesTheSameTable) {
    if (!have_ft2232h_sim()) GTEST_SKIP() << "no emulated FT2232H";
    const std::vector<uint16_t> words = random_words(MIB, 5);
    for (const char *options : {"", "stuck=D11:0", "short=D3:D4", "stuck=A19:1", "open=A17", "short=A9:A10",
                                "stuck=A5:1", "stuck=A12:0"}) {
        TempDir dir;
        write_bytes(dir.file("f.bin"), file_of(words));
        RunResult sim = run_flashbox({"--cable", sim_cable(dir.file("f.bin"), "", options), "diagnose"});
        RunResult ftdi;
        {
            EmulatedFt2232h adapter(sim_cable(dir.file("f.bin"), "", options).substr(4));
            ftdi = run_flashbox({"--cable", "ftdi", "diagnose"});
        }
        FakeOpenOcd server;
        ASSERT_NE(server.port(), 0u);
        SimOptions parsed;
        std::string error;
        ASSERT_TRUE(parse_sim_options(options, &parsed, &error)) << error;
        server.with_receiver([&](Receiver &r) {
            r.configure(parsed);
            for (uint32_t w = 0; w < r.flash().words(); ++w) r.flash().array()[w] = words[w];
        });
        RunResult openocd = run_flashbox({"--cable", server.cable(), "diagnose"});
        EXPECT_EQ(sim.status, *options ? 1 : 0) << options << "\n" << sim.out;
        EXPECT_EQ(table_of(sim.out)["TDI"], "ok") << options;
        EXPECT_EQ(ftdi.out, sim.out) << options << "\n" << ftdi.err;
        EXPECT_EQ(ftdi.status, sim.status) << options;
        EXPECT_EQ(openocd.out, sim.out) << options << "\n" << openocd.err;
        EXPECT_EQ(openocd.status, sim.status) << options;
    }
}

} // namespace
