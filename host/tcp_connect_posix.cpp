#include "host/tcp_connect.h"
#include "host/tcp_peer_text.h"

#include <cerrno>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

int connect_one(const addrinfo *ai, int connect_ms, int io_timeout_ms, int *err) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            *err = errno;
            close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do ready = poll(&p, 1, connect_ms);
        while (ready < 0 && errno == EINTR);
        int so_error = ETIMEDOUT;
        socklen_t len = sizeof so_error;
        if (ready == 1) getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
        if (so_error != 0) {
            *err = so_error;
            close(fd);
            return -1;
        }
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval bound{io_timeout_ms / 1000, (io_timeout_ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    return fd;
}

} // namespace

int tcp_connect_bounded(const char *host, const char *service, int connect_ms, int io_timeout_ms, int *err,
                        bool *host_unknown) {
    *host_unknown = false;
    *err = 0;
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

bool tcp_peer_is_loopback(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0) return false;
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
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0) return "";
    char text[INET6_ADDRSTRLEN] = {};
    unsigned port = 0;
    if (peer.ss_family == AF_INET) {
        const auto *a = reinterpret_cast<const sockaddr_in *>(&peer);
        if (!inet_ntop(AF_INET, &a->sin_addr, text, sizeof text)) return "";
        port = ntohs(a->sin_port);
    } else if (peer.ss_family == AF_INET6) {
        const auto *a = reinterpret_cast<const sockaddr_in6 *>(&peer);
        port = ntohs(a->sin6_port);
        // An IPv4 peer reached through an IPv6 socket is the same server.
        const bool mapped = tcp_v4_mapped(a->sin6_addr.s6_addr);
        if (!inet_ntop(mapped ? AF_INET : AF_INET6, mapped ? static_cast<const void *>(&a->sin6_addr.s6_addr[12])
                                                           : static_cast<const void *>(&a->sin6_addr),
                       text, sizeof text))
            return "";
    } else {
        return "";
    }
    return tcp_peer_file_name(text, port);
}
