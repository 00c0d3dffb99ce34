#include "server/bitbang_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cable/cable_lines.h"
#include "host/errno_text.h"

namespace {

using cable_lines::TCK;
using cable_lines::TDI;
using cable_lines::TMS;
using cable_lines::TRST;
using cable_lines::STATUS_TDO;

constexpr size_t IN_SIZE = 64 * 1024;
constexpr size_t OUT_SIZE = 4096;

struct Answers {
    char bytes[OUT_SIZE];
    size_t length = 0;
};

// A client that sends reads but takes no answers blocks this send; a signal
// that stops the server must still end it.
bool send_answers(int fd, Answers &a, volatile std::sig_atomic_t *stop, int *err) {
    size_t sent = 0;
    while (sent < a.length) {
        // A signal during a send that got some bytes out ends it with their
        // count, not with EINTR.
        if (*stop) {
            *err = EINTR;
            return false;
        }
        ssize_t n = send(fd, a.bytes + sent, a.length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *err = errno;
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    a.length = 0;
    return true;
}

} // namespace

// A second client is told at once, by a closed connection, that the receiver
// is taken: left waiting in the backlog it would hang until the first leaves.
void refuse_extra_client(int listener) {
    int extra = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (extra < 0) return;
    close(extra);
    std::fprintf(stderr, "receiver-sim: se rechaza otro cliente: ya hay uno conectado\n");
}

ClientResult serve_client(int fd, const PortBackend &target, volatile std::sig_atomic_t *stop, int listener) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    static char in[IN_SIZE];
    Answers answers;
    // TCK, TMS, TDI as the last write set them, and the TRST line (high: not
    // asserted), which the protocol sends apart.
    uint8_t pins = 0;
    uint8_t trst = TRST;
    for (;;) {
        if (*stop) return ClientResult{ClientEnd::Stopped, 0, 0};
        pollfd p[2] = {{fd, POLLIN, 0}, {listener, POLLIN, 0}};
        if (poll(p, listener >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return ClientResult{ClientEnd::Failed, 0, errno};
        }
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            // The client's own bytes (its goodbye included) come first: a
            // client that left and came straight back is not refused.
            if (listener >= 0 && (p[1].revents & POLLIN)) refuse_extra_client(listener);
            continue;
        }
        ssize_t n = recv(fd, in, sizeof in, 0);
        if (n == 0) return ClientResult{ClientEnd::Disconnected, 0, 0};
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ECONNRESET) return ClientResult{ClientEnd::Disconnected, 0, 0};
            return ClientResult{ClientEnd::Failed, 0, errno};
        }
        int err = 0;
        for (ssize_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(in[i]);
            if (c >= '0' && c <= '7') {
                unsigned v = c - '0';
                pins = static_cast<uint8_t>((v & 4 ? TCK : 0) | (v & 2 ? TMS : 0) | (v & 1 ? TDI : 0));
                target.write_data(target.ctx, pins | trst);
            } else if (c == 'R') {
                if (answers.length == OUT_SIZE && !send_answers(fd, answers, stop, &err))
                    return ClientResult{*stop ? ClientEnd::Stopped : ClientEnd::Failed, 0, err};
                answers.bytes[answers.length++] = (target.read_status(target.ctx) & STATUS_TDO) ? '1' : '0';
            } else if (c >= 'r' && c <= 'u') {
                // c - 'r' = TRST * 2 + SRST, 1 meaning asserted: an asserted
                // TRST is a low line. The receiver has no SRST to drive.
                uint8_t level = ((c - 'r') & 2) ? 0 : TRST;
                if (level != trst) {
                    trst = level;
                    target.write_data(target.ctx, pins | trst);
                }
            } else if (c == 'B' || c == 'b') {
                // The client's activity LED: nothing to light here.
            } else if (c == 'Q') {
                send_answers(fd, answers, stop, &err);
                return ClientResult{ClientEnd::Quit, 0, 0};
            } else {
                send_answers(fd, answers, stop, &err);
                return ClientResult{ClientEnd::BadByte, c, 0};
            }
        }
        if (!send_answers(fd, answers, stop, &err)) {
            if (*stop) return ClientResult{ClientEnd::Stopped, 0, 0};
            if (err == EPIPE || err == ECONNRESET) return ClientResult{ClientEnd::Disconnected, 0, 0};
            return ClientResult{ClientEnd::Failed, 0, err};
        }
    }
}

std::string client_end_text(const ClientResult &r) {
    switch (r.end) {
    case ClientEnd::Quit: return "receiver-sim: el cliente ha terminado";
    case ClientEnd::Disconnected: return "receiver-sim: el cliente se ha desconectado";
    case ClientEnd::BadByte: {
        char text[96];
        std::snprintf(text, sizeof text, "receiver-sim: byte 0x%02X fuera del protocolo, se cierra la conexion", r.byte);
        return text;
    }
    case ClientEnd::Failed: return std::string("receiver-sim: error en la conexion: ") + errno_text_es(r.err);
    case ClientEnd::Stopped: return "receiver-sim: parado";
    }
    return "";
}

int listen_tcp(const char *address, unsigned port, unsigned *bound_port, bool *loopback, std::string *error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *list = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(address, service.c_str(), &hints, &list) != 0) {
        *error = std::string("receiver-sim: direccion desconocida: ") + address;
        return -1;
    }
    int fd = -1, err = 0;
    for (addrinfo *ai = list; ai && fd < 0; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, 1) != 0) {
            err = errno;
            close(fd);
            fd = -1;
            continue;
        }
        sockaddr_storage got{};
        socklen_t len = sizeof got;
        getsockname(fd, reinterpret_cast<sockaddr *>(&got), &len);
        if (got.ss_family == AF_INET) {
            auto *in4 = reinterpret_cast<sockaddr_in *>(&got);
            *bound_port = ntohs(in4->sin_port);
            *loopback = (ntohl(in4->sin_addr.s_addr) >> 24) == 127;
        } else {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&got);
            *bound_port = ntohs(in6->sin6_port);
            *loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
        }
    }
    freeaddrinfo(list);
    if (fd < 0)
        *error = std::string("receiver-sim: no se puede escuchar en ") + address + ":" + service + ": " + errno_text_es(err);
    return fd;
}
