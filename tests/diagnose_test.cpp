// flashbox diagnose against the simulated receiver with broken lines: the
// line table it prints, its status, and that nothing but reading commands
// reached the flash.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "jobs/script_jobs.h"
#include "tests/pty_support.h"
#include "tests/sim_fixture.h"
#include "tests/temp_dir.h"

namespace {

constexpr uint32_t FLASH_WORDS = 0x80000;
constexpr uint32_t SECTOR_WORDS = 0x8000;

// The lines as a bench sees them: cable, data D0..D15, address A1..A19.
std::vector<std::string> all_lines() {
    std::vector<std::string> names = {"TCK", "TMS", "TDI", "TDO", "TRST"};
    for (int i = 0; i < 16; ++i) names.push_back("D" + std::to_string(i));
    for (int i = 1; i <= 19; ++i) names.push_back("A" + std::to_string(i));
    return names;
}

std::map<std::string, std::string> table_of(const std::string &out, std::string *verdict) {
    std::map<std::string, std::string> table;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        if (name == "veredicto") *verdict = line.substr(colon + 2);
        else if (name != "idcode") table[name] = line.substr(colon + 2);
    }
    return table;
}

// A fault of the receiver, and the lines whose state is not the plain one
// (ok, and "sin probar" for A8..A19 on an erased flash with no contents to
// tell them apart).
struct Diagnosis {
    const char *name;
    const char *options;
    bool contents; // sectors 0..14 hold words that differ from address to address
    std::map<std::string, std::string> lines;
    int status;
};

void PrintTo(const Diagnosis &d, std::ostream *os) { *os << d.name << " (" << d.options << ")"; }

class DiagnoseFaults : public SimFixture, public ::testing::WithParamInterface<Diagnosis> {
  protected:
    std::string sim_options() const override { return GetParam().options; }
};

std::string plain_state(const std::string &line, bool contents) {
    if (line[0] == 'A' && std::stoi(line.substr(1)) >= 8) return contents ? "ok" : "sin probar";
    return "ok";
}

TEST_P(DiagnoseFaults, NamesTheBrokenLinesAndTouchesNothing) {
    const Diagnosis &c = GetParam();
    if (c.contents)
        for (uint32_t w = 0; w < 15 * SECTOR_WORDS; ++w) set_flash_word(w, uint16_t(w * 0x9E37u + (w >> 9)));
    std::vector<uint16_t> before(FLASH_WORDS);
    for (uint32_t w = 0; w < FLASH_WORDS; ++w) before[w] = flash_word(w);

    ::testing::internal::CaptureStdout();
    int status = run_diagnose_job();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status) << out;

    std::string verdict;
    std::map<std::string, std::string> table = table_of(out, &verdict);
    for (const std::string &line : all_lines()) {
        auto given = c.lines.find(line);
        std::string expected = given != c.lines.end() ? given->second : plain_state(line, c.contents);
        EXPECT_EQ(table[line], expected) << line << "\n" << out;
    }
    EXPECT_EQ(table.size(), all_lines().size()) << out;
    EXPECT_FALSE(verdict.empty()) << out;

    // The flash took no program, erase or unlock-bypass command: every
    // unlock it saw (AA at 555, 55 at 2AA) went on to autoselect (90), and
    // its words are as they were.
    const std::vector<SimBusWrite> writes = bus_writes();
    ASSERT_FALSE(writes.empty());
    for (size_t i = 0; i + 1 < writes.size(); ++i) {
        const bool unlocked = (writes[i].word_address & 0x7FF) == 0x555 && uint8_t(writes[i].data) == 0xAA &&
                              (writes[i + 1].word_address & 0x7FF) == 0x2AA && uint8_t(writes[i + 1].data) == 0x55;
        if (!unlocked) continue;
        ASSERT_LT(i + 2, writes.size());
        EXPECT_EQ(uint8_t(writes[i + 2].data), 0x90) << "command after the unlock at write " << i + 2;
    }
    for (uint32_t w = 0; w < FLASH_WORDS; ++w) ASSERT_EQ(flash_word(w), before[w]) << w;
    EXPECT_EQ(faults(), std::vector<std::string>{});
}

using Lines = std::map<std::string, std::string>;

INSTANTIATE_TEST_SUITE_P(
    Faults, DiagnoseFaults,
    ::testing::Values(
        Diagnosis{"sound", "", false, {}, 0},
        Diagnosis{"sound_with_contents", "", true, {}, 0},
        Diagnosis{"data_line_stuck_low", "stuck=D11:0", false, {{"D11", "falla (baja)"}}, 1},
        Diagnosis{"data_line_stuck_high", "stuck=D9:1", false, {{"D9", "falla (alta)"}}, 1},
        Diagnosis{"address_line_stuck_high", "stuck=A5:1", false, {{"A5", "falla (alta)"}}, 1},
        Diagnosis{"address_line_stuck_low", "stuck=A2:0", false, {{"A2", "falla (baja)"}}, 1},
        Diagnosis{"lowest_address_line_high", "stuck=A1:1", false, {{"A1", "falla (alta)"}}, 1},
        Diagnosis{"data_lines_joined", "short=D3:D4", false,
                  {{"D3", "falla (unida a D4)"}, {"D4", "falla (unida a D3)"}}, 1},
        // The flash answers D14 at 1 only in erased words, where D9 is 1 too:
        // D9 is seen low where the device code has it high, D14 never wrong.
        Diagnosis{"upper_data_lines_joined", "short=D9:D14", false, {{"D9", "falla (baja)"}}, 1},
        Diagnosis{"several", "stuck=D11:0,stuck=A5:1,short=D3:D4", false,
                  {{"D11", "falla (baja)"}, {"A5", "falla (alta)"}, {"D4", "falla (unida a D3)"}}, 1},
        // A line above A7 shows only where the contents tell addresses apart.
        Diagnosis{"open_high_line_erased", "open=A17", false, {}, 0},
        Diagnosis{"open_high_line_with_contents", "open=A17", true, {{"A17", "falla (no distingue sus palabras)"}}, 1},
        Diagnosis{"data_line_open", "open=D9", false, {{"D9", "falla (alta)"}}, 1},
        Diagnosis{"trst_never_low", "stuck=TRST:1", false, {{"TRST", "falla (alta)"}}, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// With TDO stuck or no flash nothing beyond can be judged.
TEST(DiagnoseUntested, EverythingPastABrokenLinkIsUntested) {
    struct Case {
        const char *options;
        std::vector<std::string> failing;
        const char *verdict;
    };
    const Case cases[] = {
        {"tdo=high", {"TDO: falla (alta)"}, "TDO no cambia"},
        {"tdo=low", {"TDO: falla (baja)"}, "TDO no cambia"},
        {"idcode=12345679", {}, "no contesta como un L64108"},
        {"noflash", {}, "no contesta a la consulta CFI"},
        // A broken TDI cannot load an instruction: TRST and the bus stay untold,
        // and no garbage reaches the pins (the simulator reports no fault).
        {"stuck=TDI:0", {"TDI: falla (baja)", "TRST: sin probar", "TDO: ok"}, "sin TDI"},
        {"stuck=TDI:1", {"TDI: falla (alta)", "TRST: sin probar", "TDO: ok"}, "sin TDI"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        RunResult r = run_flashbox({"--cable", "sim:" + dir.file("f.bin") + "," + c.options, "diagnose"});
        EXPECT_EQ(r.status, 1) << c.options;
        std::string verdict;
        std::map<std::string, std::string> table = table_of(r.out, &verdict);
        EXPECT_NE(verdict.find(c.verdict), std::string::npos) << c.options << r.out;
        for (const std::string &f : c.failing) EXPECT_NE(r.out.find(f + "\n"), std::string::npos) << r.out;
        for (const char *bus : {"D0", "D15", "A1", "A19"}) EXPECT_EQ(table[bus], "sin probar") << c.options << bus;
        EXPECT_EQ(r.err.find("receptor simulado registro"), std::string::npos) << r.err;
    }
    RunResult extra = run_flashbox({"--cable", "sim:" + dir.file("f.bin"), "diagnose", "now"});
    EXPECT_EQ(extra.status, 2);
}

TEST(SimBusFaults, BadFaultOptionsAreRefused) {
    TempDir dir;
    for (const char *bad : {"stuck=D16:0", "stuck=D3:2", "stuck=A24:1", "stuck=X3:1", "open=D", "short=D3:A4",
                            "short=D3:D3", "short=D3", "stuck=D03:0", "stuck=TDI:2", "open=TDI"}) {
        RunResult r = run_flashbox({"--cable", "sim:" + dir.file("f.bin") + "," + bad, "info"});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
    }
}

} // namespace
