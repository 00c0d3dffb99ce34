#pragma once
#include <string>

// A TCP connection to a cable's peer (remote_bitbang server, OpenOCD's Tcl
// server), tried on every address the name resolves to. Each connect waits
// at most connect_ms, so an address that never answers is reported instead
// of hanging for minutes; the socket comes back blocking, with TCP_NODELAY
// (every request waits for its answer: Nagle must not hold a short one
// back) and with every send and receive bounded by io_timeout_ms.
//
// Returns the socket, or -1 with *host_unknown set when the name does not
// resolve, else with *err the cause of the last address's failure.
int tcp_connect_bounded(const char *host, const char *service, int connect_ms, int io_timeout_ms, int *err,
                        bool *host_unknown);

// Whether the peer of a connected socket is this machine's loopback address
// (127.0.0.0/8, ::1, or 127.x mapped into IPv6).
bool tcp_peer_is_loopback(int fd);

// The peer's numeric address and port as a file name may hold them
// ("127.0.0.1-6666", "__1-6666" for ::1: colons become '_'), so that the
// names a user may give one server (localhost, 127.0.0.1) come to one text;
// empty when the socket has no such peer.
std::string tcp_peer_name(int fd);
