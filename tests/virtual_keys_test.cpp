// The keys of Windows' console that have no character reach the menu as
// the keys the menu maps: each virtual-key code's sequence, read as a
// terminal's bytes, is that key's two codes.
#include <string>
#include <vector>

#include "host/virtual_keys.h"
#include "prompt/input.h"
#include "tests/test_support.h"

namespace {

struct VirtualKeyCase {
    const char *name;
    unsigned virtual_key; // VK_* of winuser.h
    int prefix, code;     // what read_key gives for it
};
void PrintTo(const VirtualKeyCase &c, std::ostream *os) { *os << c.name; }

const VirtualKeyCase KEYS[] = {
    {"Up", 0x26, KEY_PREFIX_EDIT, 0x48},       {"Down", 0x28, KEY_PREFIX_EDIT, 0x50},
    {"Right", 0x27, KEY_PREFIX_EDIT, 0x4D},    {"Left", 0x25, KEY_PREFIX_EDIT, 0x4B},
    {"Home", 0x24, KEY_PREFIX_EDIT, 0x47},     {"End", 0x23, KEY_PREFIX_EDIT, 0x4F},
    {"Insert", 0x2D, KEY_PREFIX_EDIT, 0x52},   {"Delete", 0x2E, KEY_PREFIX_EDIT, 0x53},
    {"PageUp", 0x21, KEY_PREFIX_EDIT, 0x49},   {"PageDown", 0x22, KEY_PREFIX_EDIT, 0x51},
    {"F1", 0x70, KEY_PREFIX_FUNCTION, 0x3B},   {"F2", 0x71, KEY_PREFIX_FUNCTION, 0x3C},
    {"F3", 0x72, KEY_PREFIX_FUNCTION, 0x3D},   {"F4", 0x73, KEY_PREFIX_FUNCTION, 0x3E},
    {"F5", 0x74, KEY_PREFIX_FUNCTION, 0x3F},   {"F6", 0x75, KEY_PREFIX_FUNCTION, 0x40},
    {"F7", 0x76, KEY_PREFIX_FUNCTION, 0x41},   {"F8", 0x77, KEY_PREFIX_FUNCTION, 0x42},
    {"F9", 0x78, KEY_PREFIX_FUNCTION, 0x43},   {"F10", 0x79, KEY_PREFIX_FUNCTION, 0x44},
    {"F11", 0x7A, KEY_PREFIX_EDIT, 0x85},      {"F12", 0x7B, KEY_PREFIX_EDIT, 0x86},
};

class VirtualKey : public CableFixture, public ::testing::WithParamInterface<VirtualKeyCase> {};

TEST_P(VirtualKey, ReachesTheMenuAsItsKey) {
    const char *sequence = key_sequence_of_virtual_key(GetParam().virtual_key);
    ASSERT_NE(sequence, nullptr);
    con.input = std::string(sequence) + "x"; // a key after it: the sequence ends where it should
    std::vector<int> got{read_key(), read_key(), read_key()};
    EXPECT_EQ(got, (std::vector<int>{GetParam().prefix, GetParam().code, 'x'}));
}

INSTANTIATE_TEST_SUITE_P(Keys, VirtualKey, ::testing::ValuesIn(KEYS),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(VirtualKeyTable, KeysTheMenuDoesNotMapGiveNothing) {
    for (unsigned vk : {0x10u /* Shift */, 0x11u /* Ctrl */, 0x14u /* Caps Lock */, 0x5Bu /* Windows */, 0x7Cu /* F13 */})
        EXPECT_EQ(key_sequence_of_virtual_key(vk), nullptr) << vk;
}

} // namespace
