// TAP sequences cycle for cycle, and the identification check.
#include <string>
#include <vector>

#include "jtag/tap.h"
#include "cable/tck.h"
#include "tests/console_texts.h"
#include "tests/test_support.h"

namespace {

// A rising TCK edge with the line levels that held at it. sampled tells whether a status read came
// after the previous rising edge, which is how a sampling cycle shows in the traffic.
struct Cycle {
    int tms, tdi;
    bool sampled;
};

// Decodes the recorded traffic back into TCK cycles (trst high).
std::vector<Cycle> cycles_of(const RecordingPort &rec) {
    std::vector<Cycle> out;
    bool sampled = false;
    for (const PortAccess &a : rec.accesses) {
        // The read comes before the two writes of its cycle, so the flag is kept until the write
        // with TCK high (0x02) closes the cycle, then cleared for the next. The write with TCK low
        // adds nothing: 0x0C then 0x0E gives one cycle with TMS 0 and TDI 1.
        if (a.is_read) {
            sampled = true;
        } else if (a.value & 0x02) {
            out.push_back(Cycle{a.value & 0x01, (a.value >> 2) & 1, sampled});
            sampled = false;
        }
    }
    return out;
}

std::string tms_of(const std::vector<Cycle> &cs) {
    std::string s;
    for (auto &c : cs) s += char('0' + c.tms);
    return s;
}
std::string tdi_of(const std::vector<Cycle> &cs) {
    std::string s;
    for (auto &c : cs) s += char('0' + c.tdi);
    return s;
}

struct SequenceCase {
    const char *name;
    void (*run)();
    const char *tms;
    const char *tdi;
};
// GoogleTest finds this overload through the parameter's namespace, so a failing case is shown by
// its name and not as raw bytes.
void PrintTo(const SequenceCase &c, std::ostream *os) { *os << c.name; }

class TapSequence : public CableFixture, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(TapSequence, MatchesItsCycleTable) {
    const SequenceCase &c = GetParam();
    rec.status_script = {0x10};
    c.run();
    auto cs = cycles_of(rec);
    EXPECT_EQ(tms_of(cs), c.tms);
    EXPECT_EQ(tdi_of(cs), c.tdi);
    // cycles_of skips writes with TCK low, so a stray one would leave both strings unchanged. The
    // count catches it.
    EXPECT_EQ(rec.writes().size(), 2 * cs.size()) << "two writes per cycle";
}

// One character per cycle, in order. Counting from 0, the instruction bits are on TDI in cycles 8
// to 10: 101 for idcode, 111 for bypass, 000 for extest. The identify strings join load_idcode's
// 17 cycles, 34 data cycles and 5 that leave the scan.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TapSequence,
    ::testing::Values(
        SequenceCase{"reset", tap_reset, "111111", "111111"},
        SequenceCase{"idcode", load_idcode, "00001100001100010", "11111111101111111"},
        SequenceCase{"bypass", load_bypass, "000011000011000", "111111111111111"},
        SequenceCase{"extest", load_extest, "000011000011000", "111111110001111"},
        SequenceCase{"identify", identify_target,
                     "00001100001100010" "0000000000000000000000000000000000" "11000",
                     "11111111101111111" "1111111111111111111111111111111111" "11111"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CableFixture, OnlyReadDeviceIdSamples) {
    identify_target();
    auto cs = cycles_of(rec);
    ASSERT_EQ(cs.size(), 56u);
    // Cycles 0 to 16 load the instruction, 17 to 50 are the 34 reads, and 51 to 55 return to idle.
    for (size_t i = 0; i < cs.size(); ++i) EXPECT_EQ(cs[i].sampled, i >= 17 && i < 51) << "cycle " << i;
}

// Status bytes for read_device_id: two leading samples, then bit 0 upward.
std::vector<uint8_t> tdo_script(uint32_t id, uint8_t lead) {
    std::vector<uint8_t> s{lead, lead};
    // The device ID leaves the chip lowest bit first, so 0x6139D06D starts 1, 0, 1, 1. With the
    // two leading samples this makes the 34 reads that the test counts.
    for (int k = 0; k < 32; ++k) s.push_back(((id >> k) & 1) ? 0x10 : 0x00);
    return s;
}

struct IdCase {
    const char *name;
    std::vector<uint8_t> script;
    const char *pattern;
    int result;
    std::string output;
};
void PrintTo(const IdCase &c, std::ostream *os) { *os << c.name; }

class DeviceId : public CableFixture, public ::testing::WithParamInterface<IdCase> {};

TEST_P(DeviceId, ReportsTheBitsRead) {
    const IdCase &c = GetParam();
    rec.status_script = c.script;
    EXPECT_EQ(read_device_id(c.pattern), c.result);
    EXPECT_EQ(con.output, c.output);
    EXPECT_EQ(rec.read_count(), 34u);
}

// The pattern has the layout of the printed text, highest bit first in groups of 4, 16, 11 and 1.
// A star accepts either level, so this one matches whatever ID is read, while the output still
// shows the real bits.
const char *ALL_WILD = "**** **************** *********** *";

// A script of one status byte serves all 34 reads, as in tdo_high and tdo_low. The one_bit case
// flips bit 12, the last digit of the 16-bit group, so 1101 at its end becomes 1100 and the match
// fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceId,
    ::testing::Values(
        IdCase{"l64108", tdo_script(0x6139D06D, 0x00), EXPECTED_ID_PATTERN, 0,
               console_texts::IDENT_OK},
        // The two leading samples never reach the text.
        IdCase{"lead_in_ignored", tdo_script(0x6139D06D, 0x10), EXPECTED_ID_PATTERN, 0,
               console_texts::IDENT_OK},
        IdCase{"tdo_high", {0x10}, EXPECTED_ID_PATTERN, -1,
               console_texts::ident_failed("1111 1111111111111111 11111111111 1")},
        IdCase{"tdo_low", {0x00}, EXPECTED_ID_PATTERN, -1,
               console_texts::ident_failed("0000 0000000000000000 00000000000 0")},
        IdCase{"one_bit", tdo_script(0x6139D06D ^ 0x00001000, 0x00), EXPECTED_ID_PATTERN, -1,
               console_texts::ident_failed("0110 0001001110011100 00000110110 1")},
        IdCase{"wildcards", tdo_script(0x12345678, 0x00), ALL_WILD, 0,
               "\nIdent: 0001 0010001101000101 01100111100 0 ok\n"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
