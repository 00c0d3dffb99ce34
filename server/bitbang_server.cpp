#include "server/bitbang_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cable/lpt.h"
#include "cable/remote_busy.h"
#include "host/errno_text.h"

namespace {


constexpr size_t IN_SIZE = 64 * 1024;
constexpr size_t OUT_SIZE = 4096;
// A client that sends reads and takes none of their answers for this long
// has hung; it is dropped so that the receiver can serve another.
constexpr int64_t STALL_MS = 10000;
// Refused connections are told on standard error no more often than this:
// a client that reconnects in a loop must not flood the log.
constexpr int64_t REFUSAL_LOG_MS = 1000;

struct Answers {
    char bytes[OUT_SIZE];
    size_t length = 0;
};

// The client under way and what the server needs beside it.
struct Connection {
    int fd;
    int listener;       // -1: nobody else can connect
    const char *name;   // the client's address, for the refusals
    const sigset_t *wait_mask;
};

// poll under the server's wait mask; timeout_ms < 0 waits without a bound.
int wait_for(pollfd *fds, nfds_t count, int64_t timeout_ms, const sigset_t *wait_mask) {
    timespec bound{static_cast<time_t>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000000};
    const int ready = ppoll(fds, count, timeout_ms < 0 ? nullptr : &bound, wait_mask);
    // A ppoll that finds a descriptor ready returns it and leaves a signal
    // that came meanwhile pending, blocked again: a client that keeps
    // sending would hold off the server's end for good. A wait of no time
    // under the same mask takes such a signal now.
    if (ready > 0 && wait_mask != nullptr) {
        const timespec no_time{};
        ppoll(nullptr, 0, &no_time, wait_mask);
    }
    return ready;
}

int64_t monotonic_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int64_t last_refusal_logged_ms = INT64_MIN / 2;
unsigned refusals_not_logged = 0;

// A second client is told at once, by one line and a closed connection,
// that the receiver is taken: left waiting in the backlog it would hang
// until the first leaves. The line goes before anything it could have asked
// for (flashbox's remote: cable tells it so); the first client's traffic
// stays the protocol's alone.
void refuse_extra_client(const Connection &c) {
    int extra = accept4(c.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (extra < 0) return;
    char line[160];
    const int length = std::snprintf(line, sizeof line, "%s (%s)\n", REMOTE_BUSY_LINE, c.name);
    if (length > 0 && static_cast<size_t>(length) < sizeof line)
        (void)send(extra, line, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(extra, SHUT_WR);
    close(extra);
    int64_t now = monotonic_ms();
    if (now - last_refusal_logged_ms < REFUSAL_LOG_MS) {
        ++refusals_not_logged;
        return;
    }
    last_refusal_logged_ms = now;
    if (refusals_not_logged == 0)
        std::fprintf(stderr, "receiver-sim: se rechaza otro cliente: ya hay uno conectado desde %s\n", c.name);
    else
        std::fprintf(stderr,
                     "receiver-sim: se rechaza otro cliente: ya hay uno conectado desde %s (y %u mas rechazados "
                     "desde el aviso anterior)\n",
                     c.name, refusals_not_logged);
    refusals_not_logged = 0;
}

enum class Sent { all, stalled, stopped, failed };

// Sends the answers without ever blocking for good: a client that takes
// none for STALL_MS is given up, a signal that stops the server ends the
// wait, and clients that connect meanwhile are refused.
Sent send_answers(const Connection &c, Answers &a, volatile std::sig_atomic_t *stop, int *err) {
    size_t sent = 0;
    int64_t deadline = monotonic_ms() + STALL_MS;
    while (sent < a.length) {
        if (*stop) return Sent::stopped;
        ssize_t n = send(c.fd, a.bytes + sent, a.length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            deadline = monotonic_ms() + STALL_MS;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            *err = n == 0 ? EPIPE : errno;
            return Sent::failed;
        }
        int64_t left = deadline - monotonic_ms();
        if (left <= 0) return Sent::stalled;
        pollfd p[2] = {{c.fd, POLLOUT, 0}, {c.listener, POLLIN, 0}};
        if (wait_for(p, c.listener >= 0 ? 2 : 1, left, c.wait_mask) < 0 && errno != EINTR) {
            *err = errno;
            return Sent::failed;
        }
        if (c.listener >= 0 && (p[1].revents & POLLIN)) refuse_extra_client(c);
    }
    a.length = 0;
    return Sent::all;
}

ClientResult after_failed_send(Sent how, int err) {
    switch (how) {
    case Sent::stalled: return ClientResult{ClientEnd::Stalled, 0, 0};
    case Sent::stopped: return ClientResult{ClientEnd::Stopped, 0, 0};
    default: break;
    }
    if (err == EPIPE || err == ECONNRESET) return ClientResult{ClientEnd::Disconnected, 0, 0};
    return ClientResult{ClientEnd::Failed, 0, err};
}

} // namespace

ClientResult serve_client(int fd, const PortBackend &target, volatile std::sig_atomic_t *stop, int listener,
                          const char *client_name, const sigset_t *wait_mask) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const Connection c{fd, listener, client_name, wait_mask};
    static char in[IN_SIZE];
    Answers answers;
    // TCK, TMS, TDI as the last write set them, and the TRST line (high: not
    // asserted), which the protocol sends apart.
    uint8_t pins = 0;
    uint8_t trst = LPT_TRST;
    for (;;) {
        if (*stop) return ClientResult{ClientEnd::Stopped, 0, 0};
        // No time limit here: a client that sends nothing may be a user
        // sitting at the tool's menu.
        pollfd p[2] = {{fd, POLLIN, 0}, {listener, POLLIN, 0}};
        if (wait_for(p, listener >= 0 ? 2 : 1, -1, wait_mask) < 0) {
            if (errno == EINTR) continue;
            return ClientResult{ClientEnd::Failed, 0, errno};
        }
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            // The client's own bytes (its goodbye included) come first: a
            // client that left and came straight back is not refused.
            if (listener >= 0 && (p[1].revents & POLLIN)) refuse_extra_client(c);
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
            unsigned char ch = static_cast<unsigned char>(in[i]);
            if (ch >= '0' && ch <= '7') {
                unsigned v = ch - '0';
                pins = static_cast<uint8_t>((v & 4 ? LPT_TCK : 0) | (v & 2 ? LPT_TMS : 0) | (v & 1 ? LPT_TDI : 0));
                target.write_data(target.ctx, pins | trst);
            } else if (ch == 'R') {
                if (answers.length == OUT_SIZE) {
                    Sent how = send_answers(c, answers, stop, &err);
                    if (how != Sent::all) return after_failed_send(how, err);
                }
                answers.bytes[answers.length++] = (target.read_status(target.ctx) & LPT_STATUS_TDO) ? '1' : '0';
            } else if (ch >= 'r' && ch <= 'u') {
                // ch - 'r' = TRST * 2 + SRST, 1 meaning asserted: an asserted
                // TRST is a low line. The receiver has no SRST to drive.
                uint8_t level = ((ch - 'r') & 2) ? 0 : LPT_TRST;
                if (level != trst) {
                    trst = level;
                    target.write_data(target.ctx, pins | trst);
                }
            } else if (ch == 'B' || ch == 'b') {
                // The client's activity LED: nothing to light here.
            } else if (ch == 'Q') {
                send_answers(c, answers, stop, &err);
                return ClientResult{ClientEnd::Quit, 0, 0};
            } else {
                send_answers(c, answers, stop, &err);
                return ClientResult{ClientEnd::BadByte, ch, 0};
            }
        }
        Sent how = send_answers(c, answers, stop, &err);
        if (how != Sent::all) return after_failed_send(how, err);
    }
}

int accept_client(int listener, volatile std::sig_atomic_t *stop, const sigset_t *wait_mask, sockaddr_storage *peer,
                  socklen_t *peer_len, int *err) {
    const socklen_t room = *peer_len;
    // Non-blocking: a client that went away between the wait and the
    // accept must not leave the server blocked where no signal is seen.
    // (On Linux the accepted socket does not inherit it: it blocks, as the
    // client code expects.)
    const int flags = fcntl(listener, F_GETFL);
    if (flags < 0 || fcntl(listener, F_SETFL, flags | O_NONBLOCK) < 0) {
        *err = errno;
        return -2;
    }
    for (;;) {
        if (*stop) return -1;
        pollfd p{listener, POLLIN, 0};
        if (wait_for(&p, 1, -1, wait_mask) < 0) {
            if (errno == EINTR) continue;
            *err = errno;
            return -2;
        }
        *peer_len = room;
        int client = accept4(listener, reinterpret_cast<sockaddr *>(peer), peer_len, SOCK_CLOEXEC);
        if (client >= 0) return client;
        if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        *err = errno;
        return -2;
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
    case ClientEnd::Stalled:
        return "receiver-sim: el cliente no recoge las respuestas desde hace 10 s, se cierra la conexion";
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
