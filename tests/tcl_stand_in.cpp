/*
 * Plays the server end of a Tcl connection over TCP, for one client. The constructor binds and
 * listens, so a client can already connect before serve_one starts the thread that accepts it.
 * Inside serve, answer_tcl_opening comes first, then next_tcl_request and send_tcl_reply take
 * turns. The same pending string must go through all these calls, since one recv may bring several
 * requests or part of one.
 */
#include "tests/tcl_stand_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

const std::vector<std::string> TCL_OPENING_REPLIES = {
    "0 l64108.tap",
    "0 {   TapName             Enabled  IdCode     Expected   IrLen IrCap IrMask\n"
    "-- ------------------- -------- ---------- ---------- ----- ----- ------\n"
    " 0 l64108.tap             Y     0x6139d06d 0x6139d06d     3 0x01  0x07\n}",
    "0 {none separate\n}",
    "0 flashbox_scans",
};

// Port 0 lets the kernel pick a free port, which getsockname then reads back. If a step fails,
// port_ stays 0.
TclListener::TclListener(bool bind_any) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(bind_any ? INADDR_ANY : INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(listener_, 1) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
}

// The shutdown wakes an accept still waiting; without it the join could wait forever.
TclListener::~TclListener() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    if (thread_.joinable()) thread_.join();
}

void TclListener::serve_one(std::function<void(int fd)> serve) {
    thread_ = std::thread([this, serve = std::move(serve)] {
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        serve(fd);
        close(fd);
    });
}

bool next_tcl_request(int fd, std::string *pending, std::string *request) {
    while (pending->find('\x1a') == std::string::npos) {
        char buf[65536];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        pending->append(buf, static_cast<size_t>(n));
    }
    const size_t end = pending->find('\x1a');
    if (request) *request = pending->substr(0, end);
    // With "a\x1ab" pending, the request is "a" and "b" stays for the next call.
    pending->erase(0, end + 1);
    return true;
}

void send_tcl_reply(int fd, const std::string &reply) {
    const std::string out = reply + '\x1a';
    send(fd, out.data(), out.size(), MSG_NOSIGNAL);
}

bool answer_tcl_opening(int fd, std::string *pending, std::string *request) {
    // Replies go out by position; the requests themselves are not checked.
    for (const std::string &reply : TCL_OPENING_REPLIES) {
        if (!next_tcl_request(fd, pending, request)) return false;
        send_tcl_reply(fd, reply);
    }
    bool more = next_tcl_request(fd, pending, request);
    while (more && request->find("info commands svf") != std::string::npos) {
        send_tcl_reply(fd, "0 {}");
        more = next_tcl_request(fd, pending, request);
    }
    return more;
}
