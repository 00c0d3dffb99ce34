#pragma once
#include <string>

// What tcp_peer_is_loopback and tcp_peer_name make of a peer's address on
// every system, once the system's calls have given its bytes (network
// order) and text.

// An IPv6 address (16 bytes) that carries an IPv4 one (::ffff:a.b.c.d).
bool tcp_v4_mapped(const unsigned char *bytes);

// Loopback addresses: an IPv4 one (4 bytes) in 127.0.0.0/8; an IPv6 one
// (16 bytes) that is ::1 or such an IPv4 one mapped.
bool tcp_v4_loopback(const unsigned char *bytes);
bool tcp_v6_loopback(const unsigned char *bytes);

// The numeric address as a file name may hold it (colons become '_'), a
// '-' and the port.
std::string tcp_peer_file_name(const char *address, unsigned port);
