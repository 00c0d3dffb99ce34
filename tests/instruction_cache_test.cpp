// The instruction a cable last loaded: a scan of the same one is left out
// until a reset or TRST, after which the next is sent whatever it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cable/instruction_cache.h"

namespace {

enum class Step { load, reset, forget };

struct Row {
    const char *name;
    std::vector<std::pair<Step, unsigned>> steps;
    std::vector<bool> sent; // for each load, whether its scan went out
};

TEST(InstructionCache, SendsAScanOnlyWhenTheTapMayHoldAnotherInstruction) {
    const Row rows[] = {
        {"the first load goes out", {{Step::load, 0}}, {true}},
        {"the same again does not", {{Step::load, 0}, {Step::load, 0}}, {true, false}},
        {"another does", {{Step::load, 0}, {Step::load, 7}, {Step::load, 7}}, {true, true, false}},
        {"after a reset even the reset's own", {{Step::load, 5}, {Step::reset, 5}, {Step::load, 5}}, {true, true}},
        {"after TRST the same again", {{Step::load, 0}, {Step::forget, 0}, {Step::load, 0}}, {true, true}},
    };
    for (const Row &row : rows) {
        InstructionCache cache;
        std::vector<bool> sent;
        for (const auto &[step, code] : row.steps) {
            if (step == Step::load) sent.push_back(cache.load(code));
            if (step == Step::reset) cache.reset(code);
            if (step == Step::forget) cache.forget();
        }
        EXPECT_EQ(sent, row.sent) << row.name;
    }
}

TEST(InstructionCache, AResetLeavesItsInstructionForAnSvfChunkToStartFrom) {
    InstructionCache cache;
    cache.load(0);
    cache.reset(5);
    EXPECT_FALSE(cache.holds(5)) << "not known: OpenOCD needs the scan again";
    EXPECT_EQ(cache.code, 5u);
}

} // namespace
