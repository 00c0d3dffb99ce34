/*
 * Checks which peer addresses count as loopback and how a peer's address and port become a file
 * name. Addresses go in as raw bytes in network order, 16 for IPv6 and 4 for IPv4. The IPv6 rows
 * test loopback and IPv4 mapping separately, because a mapped address is loopback only when the
 * IPv4 address inside it is.
 */
#include "host/tcp_peer_text.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using V6 = std::array<unsigned char, 16>;

// Ten zero bytes, two of 0xFF, then the IPv4 address: mapped(127, 0, 0, 1) is ::ffff:127.0.0.1.
constexpr V6 mapped(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    return V6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, a, b, c, d};
}

struct V6Case {
    const char *name;
    V6 bytes;
    bool loopback;
    bool v4_mapped;
};

void PrintTo(const V6Case &c, std::ostream *os) { *os << c.name; }

class TcpV6Peer : public ::testing::TestWithParam<V6Case> {};

TEST_P(TcpV6Peer, IsLoopbackOnlyForOneOrAMapped127) {
    EXPECT_EQ(tcp_v6_loopback(GetParam().bytes.data()), GetParam().loopback);
    EXPECT_EQ(tcp_v4_mapped(GetParam().bytes.data()), GetParam().v4_mapped);
}

// Near misses guard against partial comparisons: one_with_high_byte differs from ::1 only in its
// first byte, and half_mapped has one 0xFF, so its 127 must not count.
INSTANTIATE_TEST_SUITE_P(Addresses, TcpV6Peer,
                         ::testing::Values(V6Case{"one", V6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true, false},
                                           V6Case{"any", V6{}, false, false},
                                           V6Case{"two", V6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, false, false},
                                           V6Case{"one_with_high_byte", V6{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false, false},
                                           V6Case{"mapped_127", mapped(127, 0, 0, 1), true, true},
                                           V6Case{"mapped_127_other", mapped(127, 9, 8, 7), true, true},
                                           V6Case{"mapped_10", mapped(10, 0, 0, 1), false, true},
                                           V6Case{"half_mapped", V6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 127, 0, 0, 1}, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct V4Case {
    unsigned char first;
    bool loopback;
};

class TcpV4Peer : public ::testing::TestWithParam<V4Case> {};

TEST_P(TcpV4Peer, IsLoopbackIn127Slash8) {
    const unsigned char bytes[4] = {GetParam().first, 1, 2, 3};
    EXPECT_EQ(tcp_v4_loopback(bytes), GetParam().loopback);
}

INSTANTIATE_TEST_SUITE_P(FirstBytes, TcpV4Peer,
                         ::testing::Values(V4Case{127, true}, V4Case{126, false}, V4Case{128, false}, V4Case{0, false},
                                           V4Case{1, false}));

// Each colon gives its own underscore, so "::1" starts with two; dots stay, and port 0 is still
// written.
TEST(TcpPeerFileName, ColonsBecomeUnderscoresAndThePortFollows) {
    EXPECT_EQ(tcp_peer_file_name("127.0.0.1", 6666), "127.0.0.1-6666");
    EXPECT_EQ(tcp_peer_file_name("::1", 6666), "__1-6666");
    EXPECT_EQ(tcp_peer_file_name("fe80::1:2", 0), "fe80__1_2-0");
}

} // namespace
