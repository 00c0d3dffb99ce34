#include "host/tcp_socket.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

long tcp_send(int fd, const void *data, size_t length) {
    ssize_t n;
    do n = send(fd, data, length, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
}

long tcp_receive(int fd, void *buffer, size_t length) {
    ssize_t n;
    do n = recv(fd, buffer, length, 0);
    while (n < 0 && errno == EINTR);
    return n;
}

int tcp_byte_waiting(int fd) {
    char byte;
    ssize_t n;
    do n = recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    while (n < 0 && errno == EINTR);
    return n > 0 ? 1 : n == 0 ? 0 : -1;
}

int tcp_wait_readable(int fd, int timeout_ms) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 ? 1 : ready;
    }
}

void tcp_close(int fd) { close(fd); }
