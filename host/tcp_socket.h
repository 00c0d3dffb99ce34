#pragma once
#include <cstddef>

// Sends, receives and closes on a socket from tcp_connect_bounded. Each
// call is one system call, retried when a signal interrupted it; a failure
// comes back as -1 with errno set to the POSIX cause on every system (a
// send or receive bound that ran out: EAGAIN). A send to a peer that has
// gone fails with EPIPE or ECONNRESET, never with a signal.
long tcp_send(int fd, const void *data, size_t length);
long tcp_receive(int fd, void *buffer, size_t length);

// Whether a byte waits to be received, without taking it: 1 one does, 0
// the peer has closed, -1 nothing has come (errno EAGAIN) or a failure.
int tcp_byte_waiting(int fd);

// Waits at most timeout_ms for something to receive: 1 ready, 0 the time ran
// out, -1 a failure with errno set.
int tcp_wait_readable(int fd, int timeout_ms);

// Closes the socket; async-signal-safe on POSIX.
void tcp_close(int fd);
