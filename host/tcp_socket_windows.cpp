#include "host/tcp_socket.h"

#include <winsock2.h>

#include <cerrno>

#include "host/winsock_errno.h"

long tcp_send(int fd, const void *data, size_t length) {
    int n = send(static_cast<SOCKET>(fd), static_cast<const char *>(data), static_cast<int>(length), 0);
    if (n == SOCKET_ERROR) {
        errno = errno_of_winsock(WSAGetLastError());
        return -1;
    }
    return n;
}

long tcp_receive(int fd, void *buffer, size_t length) {
    int n = recv(static_cast<SOCKET>(fd), static_cast<char *>(buffer), static_cast<int>(length), 0);
    if (n == SOCKET_ERROR) {
        errno = errno_of_winsock(WSAGetLastError());
        return -1;
    }
    return n;
}

int tcp_byte_waiting(int fd) {
    switch (tcp_wait_readable(fd, 0)) {
    case 0: errno = EAGAIN; return -1;
    case 1: break;
    default: return -1;
    }
    char byte;
    int n = recv(static_cast<SOCKET>(fd), &byte, 1, MSG_PEEK);
    if (n == SOCKET_ERROR) {
        errno = errno_of_winsock(WSAGetLastError());
        return -1;
    }
    return n > 0 ? 1 : 0;
}

int tcp_wait_readable(int fd, int timeout_ms) {
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(fd);
    p.events = POLLRDNORM;
    int ready = WSAPoll(&p, 1, timeout_ms);
    if (ready == SOCKET_ERROR) {
        errno = errno_of_winsock(WSAGetLastError());
        return -1;
    }
    return ready > 0 ? 1 : 0;
}

void tcp_close(int fd) { closesocket(static_cast<SOCKET>(fd)); }
