// A cable reached over TCP with OpenOCD's remote_bitbang protocol: one ASCII
// byte per command, '0'..'7' for TCK, TMS, TDI, 'r'/'t' for TRST released or
// asserted, 'R' for a TDO read answered with '0' or '1', 'Q' on leaving.
//
// Writes and sample requests are collected and sent when the buffer fills,
// when the layers above flush (before a wait, a key or a line, or a decision
// on captured data) and before a read that must be answered now. A scan that
// captures nothing costs no round trip; one whose samples are queued costs
// one, its answers read in a single go.
//
// The protocol has no framing: an answer is known only by its place in the
// stream. An answer that no request asked for would shift every later bit
// by one, so any byte beyond the requests sent ends the run, as does an
// answer that does not come.
#include "cable/lpt.h"
#include "cable/cable.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host/errno_text.h"
#include "host/tcp_connect.h"
#include "host/tcp_port.h"
#include "host/tcp_socket.h"
#include "cable/cable_lost.h"
#include "cable/cable_settings.h"
#include "cable/port.h"
#include "cable/remote_busy.h"
#include "cable/sample_queue.h"
#include "cable/tck.h"
#include "host/program_end.h"

namespace {

// Data-register bits as the tool writes them.

constexpr int CONNECT_TIMEOUT_MS = 5000;
// remote:PORT: a server on this machine, as receiver-sim listens by default.
constexpr const char *LOOPBACK_HOST = "127.0.0.1";
constexpr size_t OUT_SIZE = 4096;

// Requests that may be on their way before the answers are read: a server
// whose answers nobody reads stops reading requests.
constexpr unsigned IN_FLIGHT_MAX = 1024;

struct RemoteCable {
    int fd = -1;
    char out[OUT_SIZE];
    size_t out_length = 0;
    int trst_sent = -1; // level last sent, -1 before the first write
    unsigned awaited = 0; // 'R's sent or buffered whose answers are not in yet
    // Answers read but not yet collected, oldest first, as status bytes.
    SampleQueue answers;
    char name[300] = {}; // HOST:PORT, for the messages
    bool answered = false; // an answer has come on this connection
    // Set while send_pending runs: part of the buffer may be gone already.
    volatile sig_atomic_t sending = 0;
};

RemoteCable remote;

// Ends the run on a cable that is gone: nothing the tool does next could
// reach the target. message has a %s for HOST:PORT, then one for detail.
[[noreturn]] void end_on_remote_failure(const char *message, const char *detail) {
    char line[1024];
    std::snprintf(line, sizeof line, message, remote.name, detail);
    tcp_close(remote.fd);
    remote.fd = -1;
    end_for_lost_cable(line, LineStart::after_blank_line);
}

// The client being served that a busy server's line names, in printable
// characters only: it comes from the network.
std::string served_client(const std::string &line) {
    std::string client;
    const size_t open = line.find('(', sizeof REMOTE_BUSY_LINE - 1);
    for (size_t i = open == std::string::npos ? line.size() : open + 1; i < line.size() && client.size() < 64; ++i) {
        if (line[i] == ')') return client;
        if (line[i] < 0x21 || line[i] > 0x7E) break;
        client += line[i];
    }
    return "";
}

// Before the first answer, what the server said may be the line of a
// server busy with another client: then that is the cause, said once.
// start holds what came already; wait: the rest may still be on its way
// (bounded by the socket's timeouts), else only what is in already counts.
void end_if_busy(std::string start, bool wait) {
    if (remote.answered || remote.fd < 0) return;
    while (start.size() < 200 && start.find('\n') == std::string::npos) {
        char in[200];
        if (!wait && tcp_wait_readable(remote.fd, 0) != 1) break;
        long n = tcp_receive(remote.fd, in, sizeof in - start.size());
        if (n <= 0) break;
        start.append(in, static_cast<size_t>(n));
    }
    if (start.compare(0, sizeof REMOTE_BUSY_LINE - 1, REMOTE_BUSY_LINE) != 0) return;
    const std::string client = served_client(start);
    end_on_remote_failure("flashbox: el cable remoto %s esta ocupado con otro cliente%s; prueba cuando termine",
                          client.empty() ? "" : (" (" + client + ")").c_str());
}

[[noreturn]] void connection_lost(const char *cause) {
    // A busy server's line may wait unread behind the failure.
    end_if_busy("", false);
    end_on_remote_failure("flashbox: se ha perdido la conexion con %s: %s", cause);
}

// The socket's timeouts ran out: a server that stopped (or a link that
// went away without a word) would otherwise hold the tool for ever.
const char *failure_cause(int err) {
    return err == EAGAIN || err == EWOULDBLOCK ? "el otro extremo no responde" : errno_text_es(err);
}

void send_pending() {
    remote.sending = 1;
    size_t sent = 0;
    while (sent < remote.out_length) {
        long n = tcp_send(remote.fd, remote.out + sent, remote.out_length - sent);
        if (n <= 0) {
            remote.sending = 0;
            connection_lost(failure_cause(errno));
        }
        sent += static_cast<size_t>(n);
    }
    remote.out_length = 0;
    remote.sending = 0;
}

// The byte goes in before the length that counts it: a signal between the
// two must not find the length grown over a byte still to be written (the
// end hook would send whatever the buffer held there before).
inline void put(char c) {
    if (remote.out_length == OUT_SIZE) send_pending();
    const size_t at = remote.out_length;
    remote.out[at] = c;
    std::atomic_signal_fence(std::memory_order_release);
    remote.out_length = at + 1;
}

void remote_write(void *, uint8_t value) {
    int trst = (value & LPT_TRST) ? 1 : 0;
    if (trst != remote.trst_sent) {
        // 'r' + TRST*2 + SRST, 1 meaning asserted: a low TRST line asserts it.
        put(trst ? 'r' : 't');
        remote.trst_sent = trst;
    }
    put(static_cast<char>('0' + ((value & LPT_TCK) ? 4 : 0) + ((value & LPT_TMS) ? 2 : 0) + ((value & LPT_TDI) ? 1 : 0)));
}

[[noreturn]] void answer_outside_protocol(char answer) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(answer));
    end_on_remote_failure("flashbox: el cable remoto %s responde fuera del protocolo (%s)", byte);
}

void keep_answer(uint8_t status) { remote.answers.push(status); }

// Sends what is pending and reads the answer of every request sent.
void collect_answers() {
    send_pending();
    char in[1024];
    while (remote.awaited > 0) {
        long n = tcp_receive(remote.fd, in, sizeof in);
        if (n <= 0) connection_lost(n == 0 ? "el otro extremo ha cerrado" : failure_cause(errno));
        if (!remote.answered && in[0] != '0' && in[0] != '1') end_if_busy(std::string(in, static_cast<size_t>(n)), true);
        if (static_cast<size_t>(n) > remote.awaited) connection_lost("respuesta que ninguna lectura ha pedido");
        for (long i = 0; i < n; ++i) {
            if (in[i] == '1') keep_answer(LPT_STATUS_TDO);
            else if (in[i] == '0') keep_answer(0);
            else answer_outside_protocol(in[i]);
        }
        remote.awaited -= static_cast<unsigned>(n);
        remote.answered = true;
    }
    // Every answer asked for is in: whatever else has come is one too many.
    int more = tcp_byte_waiting(remote.fd);
    if (more > 0) connection_lost("respuesta que ninguna lectura ha pedido");
    if (more == 0) connection_lost("el otro extremo ha cerrado");
}

void remote_sample(void *) {
    put('R');
    if (++remote.awaited >= IN_FLIGHT_MAX) collect_answers();
}

uint8_t remote_read_sample(void *) {
    if (remote.answers.empty()) collect_answers();
    if (remote.answers.empty()) return 0; // nothing was queued
    return remote.answers.pop_oldest();
}

// A read answered now: the newest answer is its own, those before it stay
// queued for read_sample.
uint8_t remote_read(void *) {
    put('R');
    ++remote.awaited;
    collect_answers();
    return remote.answers.pop_newest();
}

void remote_flush(void *) {
    if (remote.out_length > 0 && remote.fd >= 0) send_pending();
}

void send_all(const char *data, size_t length) {
    size_t sent = 0;
    while (sent < length) {
        long n = tcp_send(remote.fd, data + sent, length - sent);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

// Sends what is pending and 'Q', then closes; only async-signal-safe calls.
// A signal that came in the middle of a send drops the rest of that buffer:
// how much of it went out is unknown, and a second copy would drive the
// target's TAP through the same edges again.
void close_remote(void *) {
    if (remote.fd >= 0) {
        if (!remote.sending) send_all(remote.out, remote.out_length);
        send_all("Q", 1);
        tcp_close(remote.fd);
        remote.fd = -1;
    }
    remote.out_length = 0;
    remote.awaited = 0;
    remote.answers.clear();
    install_null_port();
}

} // namespace

int open_remote_cable(const std::string &address, std::string *error) {
    size_t colon = address.rfind(':');
    std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
    std::string service = colon == std::string::npos ? "" : address.substr(colon + 1);
    if (is_port_alone(address)) {
        host = LOOPBACK_HOST;
        service = address;
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned port_number = 0;
    if (host.empty() || !parse_tcp_port(service, &port_number) || port_number == 0) {
        *error = "flashbox: se espera --cable remote:EQUIPO:PUERTO (puerto de 1 a 65535), no remote:" + address;
        return EXIT_STATUS_USAGE;
    }
    // remote:5555 is named for where it goes, as the other forms are.
    const std::string where = is_port_alone(address) ? host + ":" + service : address;
    int err = 0;
    bool host_unknown = false;
    int fd = tcp_connect_bounded(host.c_str(), service.c_str(), CONNECT_TIMEOUT_MS,
                                 cable_settings.remote_reply_timeout_ms, &err,
                                 &host_unknown);
    if (host_unknown) {
        *error = "flashbox: no se encuentra el equipo " + host + " del cable remote:" + address;
        return EXIT_STATUS_FAILURE;
    }
    if (fd < 0) {
        *error = "flashbox: no se puede conectar con " + where + ": " + errno_text_es(err);
        return EXIT_STATUS_FAILURE;
    }
    remote.fd = fd;
    remote.out_length = 0;
    remote.trst_sent = -1;
    remote.awaited = 0;
    remote.answered = false;
    remote.answers.clear();
    std::snprintf(remote.name, sizeof remote.name, "%s", where.c_str());
    port = PortBackend{remote_write, remote_read, nullptr, remote_sample, remote_read_sample, remote_flush};
    at_program_end(close_remote, nullptr);
    return 0;
}
