#include "host/tcp_peer_text.h"

bool tcp_v4_mapped(const unsigned char *bytes) {
    for (int i = 0; i < 10; ++i)
        if (bytes[i] != 0) return false;
    return bytes[10] == 0xFF && bytes[11] == 0xFF;
}

bool tcp_v4_loopback(const unsigned char *bytes) { return bytes[0] == 127; }

bool tcp_v6_loopback(const unsigned char *bytes) {
    if (tcp_v4_mapped(bytes)) return tcp_v4_loopback(bytes + 12);
    for (int i = 0; i < 15; ++i)
        if (bytes[i] != 0) return false;
    return bytes[15] == 1;
}

std::string tcp_peer_file_name(const char *address, unsigned port) {
    std::string name = address;
    for (char &c : name)
        if (c == ':') c = '_';
    return name + "-" + std::to_string(port);
}
