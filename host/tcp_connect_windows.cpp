#include "host/tcp_connect.h"
#include "host/tcp_peer_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>

#include "host/winsock_errno.h"

namespace {

int connect_one(const addrinfo *ai, int connect_ms, int io_timeout_ms, int *err) {
    SOCKET s = WSASocketW(ai->ai_family, ai->ai_socktype, ai->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        *err = errno_of_winsock(WSAGetLastError());
        return -1;
    }
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
    if (connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
        int wsa = WSAGetLastError();
        if (wsa != WSAEWOULDBLOCK) {
            *err = errno_of_winsock(wsa);
            closesocket(s);
            return -1;
        }
        // A refused connect shows in the except set, a made one in the write set.
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval bound{connect_ms / 1000, (connect_ms % 1000) * 1000};
        int ready = select(0, nullptr, &writable, &failed, &bound);
        int so_error = ready == 0 ? WSAETIMEDOUT : 0;
        if (ready > 0 && FD_ISSET(s, &failed)) {
            int len = sizeof so_error;
            getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&so_error), &len);
            if (so_error == 0) so_error = WSAECONNREFUSED;
        } else if (ready < 0) {
            so_error = WSAGetLastError();
        }
        if (so_error != 0) {
            *err = so_error == WSAETIMEDOUT ? ETIMEDOUT : errno_of_winsock(so_error);
            closesocket(s);
            return -1;
        }
    }
    nonblocking = 0;
    ioctlsocket(s, FIONBIO, &nonblocking);
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
    DWORD bound = static_cast<DWORD>(io_timeout_ms);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&bound), sizeof bound);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char *>(&bound), sizeof bound);
    // Socket handles are small numbers in practice; the tool keeps them as int.
    return static_cast<int>(s);
}

} // namespace

int tcp_connect_bounded(const char *host, const char *service, int connect_ms, int io_timeout_ms, int *err,
                        bool *host_unknown) {
    *host_unknown = false;
    *err = 0;
    if (!winsock_started()) {
        *err = ENETDOWN;
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *list = nullptr;
    if (getaddrinfo(host, service, &hints, &list) != 0) {
        *host_unknown = true;
        return -1;
    }
    int fd = -1;
    for (addrinfo *ai = list; ai && fd < 0; ai = ai->ai_next) fd = connect_one(ai, connect_ms, io_timeout_ms, err);
    freeaddrinfo(list);
    return fd;
}

namespace {

bool peer_of(int fd, sockaddr_storage *peer) {
    int length = sizeof *peer;
    return getpeername(static_cast<SOCKET>(fd), reinterpret_cast<sockaddr *>(peer), &length) == 0;
}

} // namespace

bool tcp_peer_is_loopback(int fd) {
    sockaddr_storage peer{};
    if (!peer_of(fd, &peer)) return false;
    if (peer.ss_family == AF_INET) {
        const auto *a = reinterpret_cast<const sockaddr_in *>(&peer);
        return tcp_v4_loopback(reinterpret_cast<const unsigned char *>(&a->sin_addr));
    }
    if (peer.ss_family == AF_INET6)
        return tcp_v6_loopback(reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_addr.s6_addr);
    return false;
}

std::string tcp_peer_name(int fd) {
    sockaddr_storage peer{};
    if (!peer_of(fd, &peer)) return "";
    char text[INET6_ADDRSTRLEN] = {};
    unsigned port = 0;
    if (peer.ss_family == AF_INET) {
        auto *a = reinterpret_cast<sockaddr_in *>(&peer);
        if (!inet_ntop(AF_INET, &a->sin_addr, text, sizeof text)) return "";
        port = ntohs(a->sin_port);
    } else if (peer.ss_family == AF_INET6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&peer);
        port = ntohs(a->sin6_port);
        const bool mapped = tcp_v4_mapped(a->sin6_addr.s6_addr);
        if (!inet_ntop(mapped ? AF_INET : AF_INET6, mapped ? static_cast<void *>(&a->sin6_addr.s6_addr[12])
                                                           : static_cast<void *>(&a->sin6_addr),
                       text, sizeof text))
            return "";
    } else {
        return "";
    }
    return tcp_peer_file_name(text, port);
}
