/*
 * Builds the number digit by digit; the five-character limit keeps it at 99999 or less, so it
 * cannot overflow before the range check.
 */
#include "host/tcp_port.h"

bool parse_tcp_port(const std::string &text, unsigned *port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 65535) return false;
    *port = v;
    return true;
}
