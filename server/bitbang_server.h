#pragma once
#include <csignal>
#include <string>
#include <sys/socket.h>

#include "cable/port.h"

// The server side of OpenOCD's remote_bitbang protocol, in front of a target
// that takes data-register bytes and answers status bytes, as a parallel-port
// cable would see it: TMS, TCK, TDI, TRST on bits 0 to 3, TDO on status bit 4.

enum class ClientEnd {
    Quit,         // 'Q'
    Disconnected, // the client closed the connection
    BadByte,      // a byte outside the protocol
    Failed,       // a socket error
    Stalled,      // the client took no answers for 10 s
    Stopped,      // *stop became nonzero (a signal)
};

struct ClientResult {
    ClientEnd end;
    unsigned char byte; // for BadByte
    int err;            // errno for Failed
};

// Serves one connected client until it ends, one command byte at a time in
// the order received; the answers to pipelined 'R's go back in order. A
// client that takes none of its answers for 10 s is dropped; one that sends
// nothing is kept. With a listening socket, clients that connect meanwhile
// are refused (closed at once, logged at most once a second with
// client_name, the address of the one being served).
//
// wait_mask: the signal mask the server's waits run under. A server that
// blocks its ending signals everywhere else and names the mask without them
// here (ppoll's atomic swap) cannot lose a signal that comes between its
// look at *stop and the wait: the wait returns at once for it. nullptr:
// the waits keep the thread's mask.
ClientResult serve_client(int fd, const PortBackend &target, volatile std::sig_atomic_t *stop, int listener = -1,
                          const char *client_name = "?", const sigset_t *wait_mask = nullptr);

// Waits on the listening socket for the next client, under wait_mask as
// above. Returns the connected socket, -1 when *stop became nonzero, or -2
// with *err for a failed wait or accept.
int accept_client(int listener, volatile std::sig_atomic_t *stop, const sigset_t *wait_mask, sockaddr_storage *peer,
                  socklen_t *peer_len, int *err);

// The one-line Spanish message for how a client ended.
std::string client_end_text(const ClientResult &r);

// A listening TCP socket on address:port (port 0: a free one). Returns the
// socket, with the port it got in *bound_port and whether the address is a
// loopback one in *loopback; -1 with *error otherwise.
int listen_tcp(const char *address, unsigned port, unsigned *bound_port, bool *loopback, std::string *error);
