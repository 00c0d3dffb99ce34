// Port numbers as typed after remote:HOST:, openocd:HOST: and receiver-sim's
// --port.
#include <gtest/gtest.h>

#include <string>

#include "host/tcp_port.h"

namespace {

struct PortText {
    const char *text;
    bool ok;
    unsigned port;
};

TEST(TcpPort, TakesOneToFiveDigitsUpTo65535AndNothingElse) {
    // Leading zeros stay decimal and count as digits: 00080 is 80. 4294967376 is 2^32 + 80, which
    // would pass as 80 if it wrapped in 32 bits.
    const PortText cases[] = {
        {"0", true, 0},          {"1", true, 1},         {"3335", true, 3335},  {"65535", true, 65535},
        {"00080", true, 80},     {"65536", false, 0},    {"99999", false, 0},   {"100000", false, 0},
        {"", false, 0},          {"-1", false, 0},       {"+80", false, 0},     {" 80", false, 0},
        {"80 ", false, 0},       {"0x50", false, 0},     {"8o", false, 0},      {"4294967376", false, 0},
    };
    for (const PortText &c : cases) {
        // No case has this port, so a refusal that wrote anything, even 0, would show.
        unsigned port = 12345;
        EXPECT_EQ(parse_tcp_port(c.text, &port), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(port, c.ok ? c.port : 12345u) << '"' << c.text << "\" leaves the port alone when refused";
    }
}

} // namespace
