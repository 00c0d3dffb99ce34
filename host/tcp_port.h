#pragma once
#include <string>

// A TCP port number as a user types it: one to five decimal digits, 0 to
// 65535, nothing else (no sign, no blanks, no 0x). Where 0 means nothing (a
// port to connect to), the caller refuses it; a server takes it as "any free
// port".
bool parse_tcp_port(const std::string &text, unsigned *port);
