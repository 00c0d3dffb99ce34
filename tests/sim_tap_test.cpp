// The simulated L64108's TAP controller and its registers, driven edge by
// edge as the parallel-port cable drives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/receiver.h"
#include "tests/sim_jtag.h"

namespace {

using simjtag::clock;
using simjtag::clock_tms;
using simjtag::scan;
using S = TapState;

// A TMS path from Test-Logic-Reset to every state.
const char *path_to(S s) {
    // The strings are played from Test-Logic-Reset, one character per TCK. For pause_ir, 011010
    // goes through Run-Test/Idle, Select-DR, Select-IR, Capture-IR and Exit1-IR to Pause-IR, going
    // round Shift-IR.
    switch (s) {
    case S::test_logic_reset: return "";
    case S::run_test_idle: return "0";
    case S::select_dr: return "01";
    case S::capture_dr: return "010";
    case S::shift_dr: return "0100";
    case S::exit1_dr: return "0101";
    case S::pause_dr: return "01010";
    case S::exit2_dr: return "010101";
    case S::update_dr: return "01011";
    case S::select_ir: return "011";
    case S::capture_ir: return "0110";
    case S::shift_ir: return "01100";
    case S::exit1_ir: return "01101";
    case S::pause_ir: return "011010";
    case S::exit2_ir: return "0110101";
    case S::update_ir: return "011011";
    }
    return "";
}

struct Transition {
    S from;
    int tms;
    S to;
};

// IEEE 1149.1's state diagram, one row per arc.
const Transition ARCS[] = {
    {S::test_logic_reset, 0, S::run_test_idle}, {S::test_logic_reset, 1, S::test_logic_reset},
    {S::run_test_idle, 0, S::run_test_idle},    {S::run_test_idle, 1, S::select_dr},
    {S::select_dr, 0, S::capture_dr},           {S::select_dr, 1, S::select_ir},
    {S::capture_dr, 0, S::shift_dr},            {S::capture_dr, 1, S::exit1_dr},
    {S::shift_dr, 0, S::shift_dr},              {S::shift_dr, 1, S::exit1_dr},
    {S::exit1_dr, 0, S::pause_dr},              {S::exit1_dr, 1, S::update_dr},
    {S::pause_dr, 0, S::pause_dr},              {S::pause_dr, 1, S::exit2_dr},
    {S::exit2_dr, 0, S::shift_dr},              {S::exit2_dr, 1, S::update_dr},
    {S::update_dr, 0, S::run_test_idle},        {S::update_dr, 1, S::select_dr},
    {S::select_ir, 0, S::capture_ir},           {S::select_ir, 1, S::test_logic_reset},
    {S::capture_ir, 0, S::shift_ir},            {S::capture_ir, 1, S::exit1_ir},
    {S::shift_ir, 0, S::shift_ir},              {S::shift_ir, 1, S::exit1_ir},
    {S::exit1_ir, 0, S::pause_ir},              {S::exit1_ir, 1, S::update_ir},
    {S::pause_ir, 0, S::pause_ir},              {S::pause_ir, 1, S::exit2_ir},
    {S::exit2_ir, 0, S::shift_ir},              {S::exit2_ir, 1, S::update_ir},
    {S::update_ir, 0, S::run_test_idle},        {S::update_ir, 1, S::select_dr},
};

class TapArc : public ::testing::TestWithParam<Transition> {};

TEST_P(TapArc, FollowsTheStateDiagram) {
    const Transition &t = GetParam();
    Receiver r;
    clock_tms(r, "11111");
    clock_tms(r, path_to(t.from));
    // An assertion, so that a wrong path stops the test here and is not taken for a wrong arc.
    ASSERT_EQ(r.tap_state(), t.from) << "path to " << tap_state_name(t.from);
    clock(r, t.tms, 1);
    EXPECT_EQ(r.tap_state(), t.to) << tap_state_name(t.from) << " with TMS " << t.tms;
}

INSTANTIATE_TEST_SUITE_P(AllArcs, TapArc, ::testing::ValuesIn(ARCS), [](const auto &info) {
    // The TMS digit keeps the two arcs of one state apart, since test names in a suite must be
    // unique. GoogleTest also accepts only letters, digits and underscores in them, hence the
    // replacement below.
    std::string n = std::string(tap_state_name(info.param.from)) + "_tms" + char('0' + info.param.tms);
    for (char &c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

TEST(TapReset, FiveTmsHighClocksReachResetFromEveryState) {
    for (const Transition &t : ARCS) {
        Receiver r;
        // Leaves Test-Logic-Reset for Run-Test/Idle, where the leading 0 of a path only stays, so
        // the path ends in the same state. The empty path leaves the receiver in Run-Test/Idle.
        clock_tms(r, "0");
        clock_tms(r, path_to(t.from));
        // Five is the worst case: from Shift-DR the clocks go to Exit1-DR, Update-DR, Select-DR,
        // Select-IR and then Test-Logic-Reset.
        clock_tms(r, "11111");
        EXPECT_EQ(r.tap_state(), S::test_logic_reset) << "from " << tap_state_name(t.from);
    }
}

TEST(TapReset, TrstLowHoldsResetAndSelectsIdcode) {
    Receiver r;
    simjtag::reset_to_idle(r);
    // EXTEST is made current and the controller moved off reset, so that TRST has both an
    // instruction and a state to undo.
    simjtag::load_instruction(r, Receiver::INSTRUCTION_EXTEST);
    clock_tms(r, "0100"); // Shift-DR
    ASSERT_EQ(r.tap_state(), S::shift_dr);
    // With TRST high these levels would lead from Shift-DR by Exit1-DR to Pause-DR, so only TRST
    // can account for the reset state.
    for (int tms : {0, 1, 0, 0}) {
        clock(r, tms, 0, /*trst_high=*/false);
        EXPECT_EQ(r.tap_state(), S::test_logic_reset);
    }
    EXPECT_EQ(r.instruction(), Receiver::INSTRUCTION_IDCODE);
    EXPECT_TRUE(r.pins().ce_n && r.pins().we_n && r.pins().oe_n) << "the idle core holds the flash bus";
    // Released with TMS low, the next rising edge goes to Run-Test/Idle.
    clock(r, 0, 0);
    EXPECT_EQ(r.tap_state(), S::run_test_idle);
}

TEST(TapReset, TrstLowAloneWithoutTckResets) {
    Receiver r;
    // Ends with TCK high, since clock() returns after the rising edge; the write below can
    // therefore lower TRST without making an edge.
    clock_tms(r, "0100");
    r.write_data(cable_bits::TCK); // TRST low, TCK still high: no edge at all
    EXPECT_EQ(r.tap_state(), S::test_logic_reset);
}

// Length of the register selected by instr, measured by flushing it with
// zeros and timing a single 1 through it.
int register_length(Receiver &r, bool ir, int instr) {
    simjtag::reset_to_idle(r);
    if (instr >= 0) simjtag::load_instruction(r, static_cast<uint32_t>(instr));
    // 400 zeros exceed the longest register expected, 372 stages, so what was captured is flushed
    // out before the marker enters at index 400. The tail up to 900 gives the marker time to come
    // out.
    std::vector<int> bits(400, 0);
    bits.push_back(1);
    bits.resize(900, 0);
    std::vector<int> out = scan(r, ir, bits);
    // scan() samples TDO before each shift, so a marker crossing n stages shows at index 400 + n:
    // 401 for BYPASS, 772 for the boundary register.
    for (size_t i = 401; i < out.size(); ++i)
        if (out[i]) return static_cast<int>(i - 400);
    // The marker did not come out; -1 matches no expected length, so the test fails.
    return -1;
}

struct LengthCase {
    const char *name;
    bool ir;
    int instruction; // -1: as Test-Logic-Reset leaves it
    int length;
};

class RegisterLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(RegisterLength, MeasuredByAMarker) {
    Receiver r;
    EXPECT_EQ(register_length(r, GetParam().ir, GetParam().instruction), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(Registers, RegisterLength,
                         ::testing::Values(LengthCase{"instruction", true, -1, 3},
                                           LengthCase{"idcode_after_reset", false, -1, 32},
                                           LengthCase{"idcode", false, 0b101, 32},
                                           LengthCase{"bypass", false, 0b111, 1},
                                           LengthCase{"unused_code_is_bypass", false, 0b010, 1},
                                           LengthCase{"boundary", false, 0b000, 372}),
                         [](const auto &info) { return std::string(info.param.name); });

uint32_t word_of(const std::vector<int> &bits, size_t first, int n) {
    uint32_t v = 0;
    // The first bit shifted out is the lowest: {1, 0, 0} gives 0b001. The cast keeps the shift up
    // to bit 31 in unsigned arithmetic.
    for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(bits[first + i]) << i;
    return v;
}

TEST(TapCapture, InstructionRegisterCaptures001) {
    Receiver r;
    simjtag::reset_to_idle(r);
    // Ones go in, so the zeros read back must come from the capture and not from TDI.
    auto out = scan(r, true, {1, 1, 1});
    EXPECT_EQ(word_of(out, 0, 3), 0b001u);
}

TEST(TapCapture, ResetSelectsTheIdentification) {
    Receiver r;
    // No instruction is loaded here: the reset alone has to put the identification register
    // between TDI and TDO.
    simjtag::reset_to_idle(r);
    auto out = scan(r, false, std::vector<int>(32, 1));
    EXPECT_EQ(word_of(out, 0, 32), 0x6139D06Du);
}

TEST(TapCapture, IdcodeOptionGivesAnotherChip) {
    Receiver r;
    SimOptions o;
    o.idcode = 0x0BADF00D;
    r.configure(o);
    simjtag::reset_to_idle(r);
    simjtag::load_instruction(r, Receiver::INSTRUCTION_IDCODE);
    auto out = scan(r, false, std::vector<int>(32, 1));
    EXPECT_EQ(word_of(out, 0, 32), 0x0BADF00Du);
}

// Writes the port bytes itself, because clock() makes both edges in one call and would hide which
// of them moved TDO.
TEST(TapTdo, ChangesOnTheFallingEdgeOnly) {
    Receiver r;
    simjtag::reset_to_idle(r);
    simjtag::load_instruction(r, Receiver::INSTRUCTION_BYPASS);
    clock_tms(r, "10"); // Capture-DR
    const uint8_t trst = cable_bits::TRST;
    auto tdo = [&] { return (r.read_status() & cable_bits::STATUS_TDO) ? 1 : 0; };
    EXPECT_EQ(tdo(), 1) << "not shifting: the pull-up";
    r.write_data(trst | cable_bits::TDI);
    r.write_data(trst | cable_bits::TDI | cable_bits::TCK); // capture 0, to Shift-DR
    EXPECT_EQ(tdo(), 1) << "rising edge changes nothing on TDO";
    r.write_data(trst | cable_bits::TDI); // falling edge in Shift-DR: the captured 0
    EXPECT_EQ(tdo(), 0);
    r.write_data(trst | cable_bits::TDI | cable_bits::TCK); // shifts the 1 in
    EXPECT_EQ(tdo(), 0) << "still the old bit until the falling edge";
    r.write_data(trst | cable_bits::TDI);
    EXPECT_EQ(tdo(), 1);
}

TEST(TapTdo, ReadsHighOutsideTheShiftStates) {
    Receiver r;
    simjtag::reset_to_idle(r);
    simjtag::load_instruction(r, Receiver::INSTRUCTION_BYPASS);
    // Shift zeros through BYPASS, then stop in Pause-DR: TDO goes back to 1.
    clock_tms(r, "100");
    // BYPASS captured 0 and these clocks shift in zeros, so the 1 read in Pause-DR cannot come
    // from the register.
    clock(r, 0, 0);
    clock(r, 0, 0);
    EXPECT_EQ(r.read_status() & cable_bits::STATUS_TDO, 0);
    // Its falling edge still happens in Shift-DR, so TDO is driven until the next clock.
    clock(r, 1, 0); // Exit1-DR
    clock(r, 0, 0); // Pause-DR; the falling edge in Exit1-DR released TDO
    EXPECT_EQ(r.read_status() & cable_bits::STATUS_TDO, cable_bits::STATUS_TDO);
}

} // namespace
