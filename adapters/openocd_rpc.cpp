#include "adapters/openocd_rpc.h"

#include <cerrno>
#include <chrono>

#include "host/errno_text.h"
#include "host/tcp_connect.h"
#include "host/tcp_socket.h"

namespace {

constexpr char RPC_END = 0x1a;

// A reply larger than this is no answer to anything the cable asks.
constexpr size_t MAX_REPLY = 8u << 20;

const char *socket_failure(int err) {
    return err == EAGAIN || err == EWOULDBLOCK ? "OpenOCD no responde" : errno_text_es(err);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// One backslash sequence of Tcl starting after the backslash at text[i];
// appends its value and returns the index after it.
size_t unescape(const std::string &text, size_t i, std::string *out) {
    if (i >= text.size()) return i;
    char c = text[i];
    switch (c) {
    case 'n': *out += '\n'; break;
    case 't': *out += '\t'; break;
    case 'r': *out += '\r'; break;
    case '\n': *out += ' '; break;
    default: *out += c; break;
    }
    return i + 1;
}

} // namespace

std::string tcl_word(const std::string &text) {
    // Braces keep everything but themselves, a backslash before a line end,
    // and a backslash that ends the word (it would escape the closing brace).
    const bool braces_keep_it = !text.empty() && text.find_first_of("{}\n") == std::string::npos &&
                                text.back() != '\\';
    if (braces_keep_it) return "{" + text + "}";
    if (text.empty()) return "{}";
    std::string word;
    for (char c : text) {
        if (c == '\n') {
            word += "\\n";
            continue;
        }
        if (std::string("\\{}[]$\";# \t").find(c) != std::string::npos) word += '\\';
        word += c;
    }
    return word;
}

int rpc_connect(const std::string &host, const std::string &port, int connect_ms, int reply_ms, std::string *why) {
    int err = 0;
    bool host_unknown = false;
    int fd = tcp_connect_bounded(host.c_str(), port.c_str(), connect_ms, reply_ms, &err, &host_unknown);
    if (host_unknown) *why = "no se encuentra el equipo " + host;
    else if (fd < 0) *why = errno_text_es(err);
    return fd;
}

RpcOutcome rpc_call(int fd, const std::string &command, int reply_ms, std::string *result) {
    // One bound for the whole reply, counted from the request: a server
    // that drips a byte now and then must not hold the job for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply_ms);
    std::string request = "list [catch {" + command + "} m] $m";
    request += RPC_END;
    size_t sent = 0;
    while (sent < request.size()) {
        long n = tcp_send(fd, request.data() + sent, request.size() - sent);
        if (n <= 0) {
            *result = socket_failure(errno);
            return RpcOutcome::LOST;
        }
        sent += static_cast<size_t>(n);
    }
    std::string reply;
    char buf[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        int ready = left.count() > 0 ? tcp_wait_readable(fd, static_cast<int>(left.count())) : 0;
        if (ready == 0) {
            *result = socket_failure(EAGAIN);
            return RpcOutcome::LOST;
        }
        long n = tcp_receive(fd, buf, sizeof buf);
        if (n == 0) {
            *result = "OpenOCD ha cerrado la conexion";
            return RpcOutcome::LOST;
        }
        if (n < 0) {
            *result = socket_failure(errno);
            return RpcOutcome::LOST;
        }
        reply.append(buf, static_cast<size_t>(n));
        if (reply.back() == RPC_END) break;
        // One request, one reply: a terminator inside what arrived means
        // bytes that no request asked for.
        if (reply.find(RPC_END) != std::string::npos || reply.size() > MAX_REPLY) {
            *result = "respuesta de OpenOCD fuera del protocolo";
            return RpcOutcome::LOST;
        }
    }
    reply.pop_back();
    if (reply.find(RPC_END) != std::string::npos) {
        *result = "respuesta de OpenOCD fuera del protocolo";
        return RpcOutcome::LOST;
    }
    int code = 0;
    if (!parse_catch_reply(reply, &code, result)) {
        *result = "respuesta de OpenOCD sin el resultado esperado: " + reply.substr(0, 60);
        return RpcOutcome::LOST;
    }
    return code == 0 ? RpcOutcome::OK : RpcOutcome::TCL_ERROR;
}

bool parse_catch_reply(const std::string &reply, int *code, std::string *message) {
    size_t i = 0;
    // OpenOCD's own commands fail with negative codes (svf: -4).
    bool negative = i < reply.size() && reply[i] == '-';
    if (negative) ++i;
    if (i >= reply.size() || reply[i] < '0' || reply[i] > '9') return false;
    int c = 0;
    while (i < reply.size() && reply[i] >= '0' && reply[i] <= '9' && c < 1000) c = c * 10 + (reply[i++] - '0');
    if (negative) c = -c;
    if (i >= reply.size() || !is_space(reply[i])) return false;
    while (i < reply.size() && is_space(reply[i])) ++i;
    std::string m;
    if (i < reply.size() && reply[i] == '{') {
        int depth = 1;
        ++i;
        for (; i < reply.size(); ++i) {
            char ch = reply[i];
            if (ch == '\\' && i + 1 < reply.size()) {
                // Inside braces a backslash stays, with the character it guards.
                m += ch;
                m += reply[++i];
                continue;
            }
            if (ch == '{') ++depth;
            if (ch == '}' && --depth == 0) break;
            m += ch;
        }
        if (depth != 0) return false;
        ++i;
    } else if (i < reply.size() && reply[i] == '"') {
        for (++i; i < reply.size() && reply[i] != '"'; ++i) {
            if (reply[i] == '\\') i = unescape(reply, i + 1, &m) - 1;
            else m += reply[i];
        }
        if (i >= reply.size()) return false;
        ++i;
    } else {
        while (i < reply.size() && !is_space(reply[i])) {
            if (reply[i] == '\\') i = unescape(reply, i + 1, &m);
            else m += reply[i++];
        }
    }
    while (i < reply.size() && is_space(reply[i])) ++i;
    if (i != reply.size()) return false;
    *code = c;
    *message = m;
    return true;
}
