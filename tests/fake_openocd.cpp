/*
 * Listens on a loopback TCP port and answers framed Tcl requests from one background thread, which
 * serves a single client at a time. Bytes are cut into requests, unwrapped, and matched against a
 * few known commands; a scan request is played on the simulated receiver and its captured fields
 * become the reply. The receiver, the counters and the hold flags are shared with the test's
 * thread under mutex_, while the listener and port are settled before the thread starts.
 */
#include "tests/fake_openocd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/sim_jtag.h"

namespace {

constexpr char END = 0x1a;

// The bits of a Tcl hexadecimal value ("0x..."), least significant first.
std::vector<int> bits_of_hex(const std::string &value, int length) {
    // Bits the value has no digits for stay 0, and bits past length are dropped: "0x5" with length
    // 3 gives {1, 0, 1}.
    std::vector<int> bits(static_cast<size_t>(length), 0);
    std::string digits = value.rfind("0x", 0) == 0 ? value.substr(2) : value;
    for (int d = 0; d < static_cast<int>(digits.size()); ++d) {
        char c = digits[digits.size() - 1 - static_cast<size_t>(d)];
        // Setting bit 0x20 turns an upper case letter into lower case, so both cases give 10 to
        // 15; the digit is taken as valid hexadecimal.
        int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        for (int b = 0; b < 4; ++b)
            if (d * 4 + b < length) bits[static_cast<size_t>(d * 4 + b)] = (v >> b) & 1;
    }
    return bits;
}

// drscan's result as OpenOCD prints it: whole bytes, most significant digit first.
std::string hex_of_bits(const std::vector<int> &bits) {
    // Rounded up to whole bytes, two digits each: 3 bits give 2 digits, 9 bits give 4. The padding
    // bits read as 0.
    const int digits = 2 * ((static_cast<int>(bits.size()) + 7) / 8);
    std::string text;
    for (int d = digits - 1; d >= 0; --d) {
        int v = 0;
        for (int b = 0; b < 4; ++b) {
            size_t k = static_cast<size_t>(d * 4 + b);
            if (k < bits.size()) v |= bits[k] << b;
        }
        text += "0123456789abcdef"[v];
    }
    return text;
}

} // namespace

FakeOpenOcd::FakeOpenOcd() {
    receiver_.configure(SimOptions{});
    receiver_.set_fault_summary(false);
    simjtag::reset_to_idle(receiver_);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    // Port 0 in the request lets the kernel pick a free one, which getsockname reads back. On
    // failure port_ stays 0 and no thread starts.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &size) != 0)
        return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
}

// The order matters: a held scan must be released and the accept woken before the join, or it
// would never return. The descriptor is closed only once the thread has stopped using it. The join
// also waits for a connected client to hang up, since shutdown reaches only the listener.
FakeOpenOcd::~FakeOpenOcd() {
    release_scans();
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
}

void FakeOpenOcd::serve() {
    for (;;) {
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return; // shut down
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(0);
        }
        serve_client(fd);
        close(fd);
    }
}

void FakeOpenOcd::serve_client(int fd) {
    std::string in;
    char buf[65536];
    for (;;) {
        // TCP keeps no message boundaries: one recv may bring part of a request or several, so the
        // remainder stays in the buffer for the next turn.
        size_t end = in.find(END);
        if (end == std::string::npos) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            in.append(buf, static_cast<size_t>(n));
            continue;
        }
        std::string request = in.substr(0, end);
        in.erase(0, end + 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++requests_.back();
        }
        // "list [catch {CMD} m] $m"
        const std::string head = "list [catch {", tail = "} m] $m";
        std::string reply;
        // The size check keeps head and tail from overlapping and the subtraction from wrapping.
        // "list [catch {jtag names} m] $m" leaves "jtag names".
        if (request.rfind(head, 0) == 0 && request.size() >= head.size() + tail.size() &&
            request.compare(request.size() - tail.size(), tail.size(), tail) == 0)
            reply = answer(request.substr(head.size(), request.size() - head.size() - tail.size()));
        else
            reply = "1 {not the wrapper}";
        reply += END;
        // MSG_NOSIGNAL makes a vanished client an error return here instead of a SIGPIPE that
        // would end the test process.
        if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) return;
    }
}

// Each answer is a Tcl list of two elements, the catch code (0 for success, 1 for an error) and
// the result, braced where it may hold spaces or be empty.
std::string FakeOpenOcd::answer(const std::string &command) {
    if (command == "jtag names") return "0 l64108.tap";
    if (command == "scan_chain")
        return "0 {   TapName             Enabled  IdCode     Expected   IrLen IrCap IrMask\n"
               "-- ------------------- -------- ---------- ---------- ----- ----- ------\n"
               " 0 l64108.tap             Y     0x6139d06d 0x6139d06d     3 0x01  0x07}";
    if (command == "reset_config") return "0 {none separate}";
    if (command.rfind("proc flashbox_scans ", 0) == 0) return "0 {}";
    const std::string scans = "flashbox_scans l64108.tap {";
    if (command.rfind(scans, 0) == 0 && command.back() == '}')
        return "0 {" + play(command.substr(scans.size(), command.size() - scans.size() - 1)) + "}";
    return "1 {invalid command name \"" + command.substr(0, command.find(' ')) + "\"}";
}

void FakeOpenOcd::hold_scans() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = true;
}

bool FakeOpenOcd::holding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return holding_;
}

void FakeOpenOcd::release_scans() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = false;
    gate_.notify_all();
}

// Operations come as triples of op, length and value; one with fewer tokens ends the loop, so "r"
// and "t" need a value too, though it is ignored. The lock is held while playing, so with_receiver
// never sees a half-played request.
std::string FakeOpenOcd::play(const std::string &ops) {
    std::unique_lock<std::mutex> lock(mutex_);
    holding_ = hold_;
    // Waiting gives up the mutex, which lets the test call holding and release_scans meanwhile.
    gate_.wait(lock, [this] { return !hold_; });
    holding_ = false;
    std::istringstream in(ops);
    std::string op, length, value, out;
    int count = 0;
    while (in >> op >> length >> value) {
        ++count;
        const int n = std::atoi(length.c_str());
        if (op == "i") {
            // The length sent is not used: the instruction register is 3 bits, as the scan_chain
            // answer says.
            simjtag::scan(receiver_, true, bits_of_hex(value, 3));
        } else if (op == "d" || op == "c") {
            std::vector<int> captured = simjtag::scan(receiver_, false, bits_of_hex(value, n));
            if (op == "c") out += (out.empty() ? "" : " ") + hex_of_bits(captured);
        } else if (op == "r") {
            for (int k = 0; k < n; ++k) simjtag::clock(receiver_, 0, 1);
        } else if (op == "t") {
            simjtag::reset_to_idle(receiver_);
        }
    }
    operations_.push_back(count);
    return out;
}
