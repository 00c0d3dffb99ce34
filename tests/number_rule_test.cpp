// The one rule every command-line number follows: addresses and port bases
// in hexadecimal, lengths decimal unless 0x with k and M of 1024, clocks
// decimal with k and M of 1000, the suffixes in either case; and the
// cables' KEY=VALUE lists, which refuse an option given twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/number_rule.h"
#include "text/option_list.h"

namespace {

enum class Kind { address, length, clock, decimal };

struct NumberCase {
    Kind kind;
    const char *typed;
    uint32_t max;
    bool ok;
    uint32_t value;
};

void PrintTo(const NumberCase &c, std::ostream *os) { *os << static_cast<int>(c.kind) << " '" << c.typed << "'"; }

bool parse(Kind kind, const std::string &text, uint32_t max, uint32_t *value) {
    switch (kind) {
    case Kind::address: return parse_address_number(text, max, value);
    case Kind::length: return parse_length_number(text, max, value);
    case Kind::clock: return parse_clock_number(text, max, value);
    case Kind::decimal: return parse_decimal_number(text, max, value);
    }
    return false;
}

class NumberRule : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberRule, TakesOrRefusesTheText) {
    const NumberCase &c = GetParam();
    uint32_t value = 0xDEADBEEF;
    ASSERT_EQ(parse(c.kind, c.typed, c.max, &value), c.ok);
    if (c.ok) {
        EXPECT_EQ(value, c.value);
    } else {
        EXPECT_EQ(value, 0xDEADBEEFu) << "a refused text leaves the value alone";
    }
}

constexpr uint32_t ALL = 0xFFFFFFFF;

INSTANTIATE_TEST_SUITE_P(
    Addresses, NumberRule,
    ::testing::Values(NumberCase{Kind::address, "378", 0xFFFD, true, 0x378},
                      NumberCase{Kind::address, "0x378", 0xFFFD, true, 0x378},
                      NumberCase{Kind::address, "0X3bc", 0xFFFD, true, 0x3BC},
                      NumberCase{Kind::address, "BFC00000", ALL, true, 0xBFC00000},
                      NumberCase{Kind::address, "FFFFFFFF", ALL, true, 0xFFFFFFFF},
                      NumberCase{Kind::address, "100000000", ALL, false, 0},
                      // 2^64 + 1: a sum checked only at the end would wrap to 1.
                      NumberCase{Kind::address, "10000000000000001", ALL, false, 0},
                      NumberCase{Kind::address, "00000000BFC00000", ALL, true, 0xBFC00000},
                      NumberCase{Kind::address, "FFFE", 0xFFFD, false, 0},
                      NumberCase{Kind::address, "0x", ALL, false, 0},
                      NumberCase{Kind::address, "", ALL, false, 0},
                      NumberCase{Kind::address, "-378", ALL, false, 0},
                      NumberCase{Kind::address, "+378", ALL, false, 0},
                      NumberCase{Kind::address, " 378", ALL, false, 0},
                      NumberCase{Kind::address, "378 ", ALL, false, 0},
                      NumberCase{Kind::address, "37g", ALL, false, 0},
                      NumberCase{Kind::address, "1k", ALL, false, 0}));

INSTANTIATE_TEST_SUITE_P(
    Lengths, NumberRule,
    ::testing::Values(NumberCase{Kind::length, "65536", ALL, true, 65536},
                      NumberCase{Kind::length, "0x10000", ALL, true, 0x10000},
                      NumberCase{Kind::length, "64k", ALL, true, 65536},
                      NumberCase{Kind::length, "64K", ALL, true, 65536},
                      NumberCase{Kind::length, "1M", ALL, true, 1048576},
                      NumberCase{Kind::length, "1m", ALL, true, 1048576},
                      NumberCase{Kind::length, "0x2k", ALL, true, 2048},
                      NumberCase{Kind::length, "4095M", ALL, true, 4095u * 1048576u},
                      NumberCase{Kind::length, "4096M", ALL, false, 0},
                      NumberCase{Kind::length, "4194304k", ALL, false, 0},
                      NumberCase{Kind::length, "4294967295", ALL, true, 4294967295u},
                      NumberCase{Kind::length, "4294967296", ALL, false, 0},
                      NumberCase{Kind::length, "99999999999999999999", ALL, false, 0},
                      NumberCase{Kind::length, "0x10000000000000002", ALL, false, 0},
                      NumberCase{Kind::length, "18446744073709551618", ALL, false, 0},
                      NumberCase{Kind::length, "20000A", ALL, false, 0},
                      NumberCase{Kind::length, "2G", ALL, false, 0},
                      NumberCase{Kind::length, "k", ALL, false, 0},
                      NumberCase{Kind::length, "0xk", ALL, false, 0},
                      NumberCase{Kind::length, "64kk", ALL, false, 0},
                      NumberCase{Kind::length, "-2", ALL, false, 0}));

INSTANTIATE_TEST_SUITE_P(
    Clocks, NumberRule,
    ::testing::Values(NumberCase{Kind::clock, "30000000", 100000000, true, 30000000},
                      NumberCase{Kind::clock, "30M", 100000000, true, 30000000},
                      NumberCase{Kind::clock, "30m", 100000000, true, 30000000},
                      NumberCase{Kind::clock, "6000k", 100000000, true, 6000000},
                      NumberCase{Kind::clock, "6000K", 100000000, true, 6000000},
                      NumberCase{Kind::clock, "1M", 30000000, true, 1000000},
                      NumberCase{Kind::clock, "101M", 100000000, false, 0},
                      NumberCase{Kind::clock, "0x10", 100000000, false, 0},
                      NumberCase{Kind::clock, "1.5M", 100000000, false, 0},
                      NumberCase{Kind::clock, "M", 100000000, false, 0},
                      NumberCase{Kind::clock, "5G", 100000000, false, 0}));

INSTANTIATE_TEST_SUITE_P(
    Decimals, NumberRule,
    ::testing::Values(NumberCase{Kind::decimal, "700", 3600000, true, 700},
                      NumberCase{Kind::decimal, "3600000", 3600000, true, 3600000},
                      NumberCase{Kind::decimal, "3600001", 3600000, false, 0},
                      NumberCase{Kind::decimal, "7k", 3600000, false, 0},
                      NumberCase{Kind::decimal, "0x10", 3600000, false, 0},
                      NumberCase{Kind::decimal, "A", 3600000, false, 0}));

TEST(NumberRule, SaysWhetherALengthWasTypedInHexadecimal) {
    EXPECT_TRUE(typed_with_0x("0x10"));
    EXPECT_TRUE(typed_with_0x("0X10"));
    EXPECT_FALSE(typed_with_0x("10"));
    EXPECT_FALSE(typed_with_0x("64k"));
}

struct ListCase {
    const char *text;
    std::vector<std::string> repeatable;
    OptionListFault fault;
    const char *repeated;
    size_t items;
};

void PrintTo(const ListCase &c, std::ostream *os) { *os << "'" << c.text << "'"; }

class CableOptionList : public ::testing::TestWithParam<ListCase> {};

TEST_P(CableOptionList, RefusesAnOptionGivenTwiceAndAnEmptyItem) {
    const ListCase &c = GetParam();
    OptionList list = split_option_list(c.text, c.repeatable);
    EXPECT_EQ(list.fault, c.fault);
    EXPECT_EQ(list.repeated, c.repeated);
    if (c.fault == OptionListFault::none) {
        EXPECT_EQ(list.items.size(), c.items);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CableOptionList,
    ::testing::Values(ListCase{"", {}, OptionListFault::none, "", 0},
                      ListCase{"tck=1M,serial=X", {}, OptionListFault::none, "", 2},
                      ListCase{"tck=1000,tck=30000000", {}, OptionListFault::repeated, "tck", 0},
                      ListCase{"serial=X,channel=A,serial=Y", {}, OptionListFault::repeated, "serial", 0},
                      ListCase{"tck=1M,tck=1M", {}, OptionListFault::repeated, "tck", 0},
                      ListCase{"noflash,noflash", {}, OptionListFault::repeated, "noflash", 0},
                      ListCase{"noflash,noflash=1", {}, OptionListFault::repeated, "noflash", 0},
                      ListCase{"stuck=D3:0,stuck=D4:1", {"stuck"}, OptionListFault::none, "", 2},
                      ListCase{"stuck=D3:0,tdo=high,stuck=D3:0", {"stuck"}, OptionListFault::repeated, "stuck=D3:0", 0},
                      ListCase{"tdo=high,,noflash", {}, OptionListFault::empty_item, "", 0},
                      ListCase{"tdo=high,", {}, OptionListFault::empty_item, "", 0}));

TEST(CableOptionList, SplitsKeysAndValuesAtTheFirstEqualsSign) {
    OptionList list = split_option_list("serial=A=B,noflash,tck=");
    ASSERT_EQ(list.items.size(), 3u);
    EXPECT_EQ(list.items[0].key, "serial");
    EXPECT_EQ(list.items[0].value, "A=B");
    EXPECT_TRUE(list.items[0].has_value);
    EXPECT_EQ(list.items[1].key, "noflash");
    EXPECT_FALSE(list.items[1].has_value);
    EXPECT_EQ(list.items[2].key, "tck");
    EXPECT_TRUE(list.items[2].has_value);
    EXPECT_EQ(list.items[2].value, "");
}

} // namespace
