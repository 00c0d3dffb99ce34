// The "nombre:" line of info: the maker and part the identifier names, from
// the flash layer's own table, checked against the codes of the datasheets
// and against each part the simulated receiver carries.
#include <gtest/gtest.h>

#include <string>

#include "flash/flash_names.h"
#include "tests/pty_support.h"
#include "tests/temp_dir.h"

namespace {

struct NameCase {
    uint16_t manufacturer, device;
    const char *name;
};

// GoogleTest finds this by argument type and prints the codes in a failure, in hexadecimal without
// padding: 1:22da for the first row.
void PrintTo(const NameCase &c, std::ostream *os) { *os << std::hex << c.manufacturer << ":" << c.device; }

class FlashPartName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FlashPartName, IsTheMakerAndPartOfTheCodes) {
    EXPECT_EQ(flash_part_name(GetParam().manufacturer, GetParam().device), GetParam().name);
}

// 0x22DA appears under four makers with three kinds of answer: a full name for 0x0001, a known
// maker with an unknown device for 0x0020 and 0x00C2, and plain "desconocido" for 0x0004. A lookup
// by device code alone would fail these rows. Without a name generator the cases are numbered by
// position, so a row put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Codes, FlashPartName,
    ::testing::Values(NameCase{0x0001, 0x22DA, "AMD Am29LV800BT"}, NameCase{0x0001, 0x225B, "AMD Am29LV800BB"},
                      NameCase{0x0001, 0x22C4, "AMD Am29LV160DT"}, NameCase{0x0001, 0x2249, "AMD Am29LV160DB"},
                      NameCase{0x0001, 0x22F6, "AMD Am29LV320DT"}, NameCase{0x0001, 0x22F9, "AMD Am29LV320DB"},
                      NameCase{0x0001, 0x227E, "Spansion S29GL (MirrorBit)"},
                      // The same device code under another maker is another part.
                      NameCase{0x0020, 0x22C4, "ST M29W160ET"}, NameCase{0x0020, 0x22DA, "ST (dispositivo desconocido)"},
                      NameCase{0x0089, 0x8897, "Intel 28F320B3B"}, NameCase{0x0089, 0x88C5, "Intel 28F320C3B"},
                      NameCase{0x00C2, 0x22CB, "Macronix MX29LV640EB"},
                      NameCase{0x00C2, 0x22DA, "Macronix (dispositivo desconocido)"},
                      NameCase{0x0001, 0x0000, "AMD/Spansion (dispositivo desconocido)"},
                      // Nothing on the bus reads all ones; a maker nobody knows.
                      NameCase{0xFFFF, 0xFFFF, "desconocido"}, NameCase{0x0004, 0x22DA, "desconocido"},
                      NameCase{0x0000, 0x0000, "desconocido"}));

struct SimNameCase {
    const char *part; // the sim's part= option; empty: its default
    const char *line;
};

void PrintTo(const SimNameCase &c, std::ostream *os) { *os << (*c.part ? c.part : "default"); }

class InfoNamesTheFlash : public ::testing::TestWithParam<SimNameCase> {};

// Takes the line right after "dispositivo: " in the output of info, so the order of the lines is
// tested along with the name.
TEST_P(InfoNamesTheFlash, BesideItsCodes) {
    TempDir dir;
    std::string cable = "sim:" + dir.file("flash.bin");
    if (*GetParam().part) cable += std::string(",part=") + GetParam().part;
    RunResult r = run_flashbox({"--cable", cable, "info"});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t device = r.out.find("\ndispositivo: ");
    ASSERT_NE(device, std::string::npos) << r.out;
    // device is the line break before the label, so the search starts one past it to find the end
    // of that line. With next at 40 and the following break at 64, substr takes 23 characters from
    // 41, the length of "nombre: AMD Am29LV800BT".
    const size_t next = r.out.find('\n', device + 1);
    EXPECT_EQ(r.out.substr(next + 1, r.out.find('\n', next + 1) - next - 1), GetParam().line) << r.out;
}

// The empty part and am29lv800bt expect the same line, which pins the simulator's default.
// GoogleTest wants test names that are unique, not empty and made of letters, digits or
// underscores, hence "default" for the empty part.
INSTANTIATE_TEST_SUITE_P(
    SimParts, InfoNamesTheFlash,
    ::testing::Values(SimNameCase{"", "nombre: AMD Am29LV800BT"}, SimNameCase{"am29lv800bt", "nombre: AMD Am29LV800BT"},
                      SimNameCase{"am29lv800bb", "nombre: AMD Am29LV800BB"},
                      SimNameCase{"am29lv160db", "nombre: AMD Am29LV160DB"},
                      SimNameCase{"am29lv320dt", "nombre: AMD Am29LV320DT"},
                      SimNameCase{"mx29lv640eb", "nombre: Macronix MX29LV640EB"},
                      SimNameCase{"s29gl128p", "nombre: Spansion S29GL (MirrorBit)"},
                      SimNameCase{"m29w160et", "nombre: ST M29W160ET"},
                      SimNameCase{"28f320b3b", "nombre: Intel 28F320B3B"},
                      SimNameCase{"28f320c3b", "nombre: Intel 28F320C3B"}),
    [](const auto &info) { return std::string(*info.param.part ? info.param.part : "default"); });

} // namespace
