// The port traffic of whole menu sessions stays what it was: each session
// runs the flashbox binary at a pseudo-terminal on the simulated receiver
// with --trace, and its cable trace is compared, event for event, with the
// one stored in tests/golden_traces/ (see tests/golden_trace.h).
//
// To record them again from a given binary (say, the one built before a
// change that must leave the traffic alone):
//   FLASHBOX_GOLDEN_BINARY=/path/to/flashbox ./build/flashbox_tests --gtest_also_run_disabled_tests --gtest_filter='*RecordGoldenTraces*'
// FLASHBOX_GOLDEN_OUT=DIR writes them to DIR instead of the source tree, and
// FLASHBOX_GOLDEN_FULL=1 also writes each session's events in full
// (NAME.events), to compare by diff with the events a failing run leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/golden_trace.h"
#include "tests/terminal_session.h"
#include "tests/support/file_text.h"

namespace {

using namespace terminal_session;

constexpr uint32_t SECTOR_3 = 0x18000; // first word of sector 3

// One whole session: what is in the folder before the start, the cable's
// options, and the keys and lines up to the menu that comes back (the end,
// key "0" and one more key, is the same for all).
struct GoldenSession {
    const char *name;
    const char *sim_options;
    void (*prepare)(TerminalSession &s);
    void (*drive)(TerminalSession &s);
};

void PrintTo(const GoldenSession &g, std::ostream *out) { *out << g.name; }

void nothing(TerminalSession &) {}

// 16 words for sector 3.
void small_image(TerminalSession &s) { write_bytes(s.file("firmware.bin"), image_bytes(0xBFC30000, 0x20, image_words(16))); }

// The spot checks look at whole sectors only: one sector as the flash holds
// it, but for its last word.
void one_sector_image(TerminalSession &s) {
    std::vector<uint16_t> words;
    for (uint32_t i = 0; i < SECTOR_WORDS; ++i) words.push_back(former_word(SECTOR_3 + i));
    words.back() ^= 0x0100;
    write_bytes(s.file("firmware.bin"), image_bytes(0xBFC30000, 2 * SECTOR_WORDS, words));
}

const GoldenSession SESSIONS[] = {
    {"start_up", "", nothing, [](TerminalSession &) {}},
    {"key_1", "loop=TMS", nothing,
     [](TerminalSession &s) {
         s.key_after(MENU, '1');
         for (const char *line : {"TMS", "TCK", "TDI", "TRST"})
             s.key_after(std::string("Conecta ") + line + " a DTO y presiona una tecla\n", 'x');
     }},
    {"key_2", "", nothing, [](TerminalSession &s) { s.key_after(MENU, '2'); }},
    {"key_3", "", small_image,
     [](TerminalSession &s) {
         s.key_after(MENU, '3');
         s.line_after("\nNombre del fichero: ", "firmware.bin");
         s.key_after("\nTodo ok ? [s/n]: ", 's');
     }},
    {"key_4", "", nothing,
     [](TerminalSession &s) {
         s.key_after(MENU, '4');
         s.line_after("\nDireccion de flash [hex]: ", "bfc30000");
         s.line_after("Longitud de Data word [hex]: ", "20");
         s.line_after("Nombre del fichero: ", "copia.bin");
         s.key_after("\nTodo ok ? [s/n]: ", 's');
     }},
    {"key_5", "", nothing,
     [](TerminalSession &s) {
         s.key_after(MENU, '5');
         s.line_after("\nNumero del sector de 0 a 15 : ", "7");
     }},
    {"key_6", "", nothing, [](TerminalSession &s) { s.key_after(MENU, '6'); }},
    {"key_7", "", one_sector_image,
     [](TerminalSession &s) {
         s.key_after(MENU, '7');
         s.line_after("\nNombre del fichero: ", "firmware.bin");
     }},
};

// Runs the session with binary and leaves its trace at trace_path.
void run_session(const GoldenSession &g, const std::string &binary, TerminalSession &s, std::string *trace_path) {
    ASSERT_TRUE(s.dir.ok());
    write_bytes(s.flash, flash_bytes(former_word));
    g.prepare(s);
    s.program = binary;
    std::string cable = "sim:flash.bin";
    if (*g.sim_options) cable += std::string(",") + g.sim_options;
    *trace_path = s.file("session.vcd");
    s.start_with({"--cable", cable, "--trace", "session.vcd"});
    g.drive(s);
    s.key_after(MENU, '0');
    s.key_after(FAREWELL, 'x');
    ASSERT_EQ(s.finish(), 0) << s.screen;
}

std::string golden_path(const std::string &folder, const GoldenSession &g) {
    return folder + "/" + g.name + ".digests";
}

const std::string SOURCE_FOLDER = std::string(FLASHBOX_SOURCE_DIR) + "/tests/golden_traces";

class GoldenTrace : public ::testing::TestWithParam<GoldenSession> {};

TEST_P(GoldenTrace, PortTrafficIsTheRecordedOne) {
    golden_trace::Digests expected;
    ASSERT_TRUE(golden_trace::parse_digests(read_file(golden_path(SOURCE_FOLDER, GetParam())), &expected))
        << "no readable " << golden_path(SOURCE_FOLDER, GetParam());
    TerminalSession s;
    std::string trace;
    ASSERT_NO_FATAL_FAILURE(run_session(GetParam(), FLASHBOX_BINARY, s, &trace));
    golden_trace::Trace actual = golden_trace::read_trace(trace);
    std::string difference = golden_trace::compare(expected, actual);
    if (!difference.empty()) {
        // The whole event stream, for a diff with a recorded one.
        std::string dump = ::testing::TempDir() + "golden_" + GetParam().name + ".events";
        std::ofstream out(dump);
        for (const auto &e : actual.events) out << golden_trace::event_text(e) << "\n";
        ADD_FAILURE() << GetParam().name << ": " << difference << "this run's events in full: " << dump;
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, GoldenTrace, ::testing::ValuesIn(SESSIONS),
                         [](const auto &info) { return std::string(info.param.name); });

// The recorder: not a test, run by hand (see the top of this file).
TEST(GoldenTraceRecorder, DISABLED_RecordGoldenTraces) {
    const char *binary = std::getenv("FLASHBOX_GOLDEN_BINARY");
    if (binary == nullptr || *binary == '\0') GTEST_SKIP() << "FLASHBOX_GOLDEN_BINARY names no binary";
    const char *out = std::getenv("FLASHBOX_GOLDEN_OUT");
    const std::string folder = out != nullptr && *out != '\0' ? out : SOURCE_FOLDER;
    const char *full = std::getenv("FLASHBOX_GOLDEN_FULL");
    for (const GoldenSession &g : SESSIONS) {
        TerminalSession s;
        std::string trace;
        ASSERT_NO_FATAL_FAILURE(run_session(g, binary, s, &trace));
        golden_trace::Trace t = golden_trace::read_trace(trace);
        ASSERT_EQ(t.error, "") << g.name;
        std::ofstream(golden_path(folder, g))
            << golden_trace::digests_text(golden_trace::digests_of(t),
                                          std::string("Cable trace of the session ") + g.name +
                                              " (tests/golden_trace_test.cpp)");
        if (full != nullptr && *full == '1') {
            std::ofstream events(folder + "/" + g.name + ".events");
            for (const auto &e : t.events) events << golden_trace::event_text(e) << "\n";
        }
    }
}

} // namespace
