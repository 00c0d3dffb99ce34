// A remote: server that serves another client already: receiver-sim sends
// the second client one line and closes; flashbox says the cable is busy in
// one line, status 1, within its usual bounds, and the first client's
// traffic stays the protocol's alone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "adapters/cable_table.h"
#include "cable/cable.h"
#include "cable/port.h"
#include "cable/remote_busy.h"
#include "cable/tck.h"
#include "host/clock.h"
#include "host/program_end.h"
#include "server/bitbang_server.h"
#include "tests/loopback_server.h"
#include "tests/pty_support.h"
#include "tests/receiver_sim_process.h"
#include "tests/support/wait_until.h"
#include "tests/temp_dir.h"
#include "tests/test_support.h"

namespace {

// What flashbox ends with: a blank line, then the one that says so.
std::string busy_text(unsigned port, const std::string &first_client) {
    return "\nflashbox: el cable remoto 127.0.0.1:" + std::to_string(port) + " esta ocupado con otro cliente (" +
           first_client + "); prueba cuando termine\n";
}

// The first client's own address as receiver-sim names it.
std::string local_name(int fd) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    return "127.0.0.1:" + std::to_string(ntohs(reinterpret_cast<sockaddr_in *>(&a)->sin_port));
}

struct BusyCase {
    const char *name;
    std::vector<std::string> job; // after --cable; empty: the menu
};

void PrintTo(const BusyCase &c, std::ostream *os) { *os << c.name; }

class RemoteBusy : public ::testing::TestWithParam<BusyCase> {};

TEST_P(RemoteBusy, TheSecondClientIsToldInOneLine) {
    TempDir dir;
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    // The first client: a user sitting at the menu sends nothing for long.
    int first = connect_loopback(server.port());
    ASSERT_GE(first, 0);
    ASSERT_TRUE(wait_until([&] { return server.stderr_text().find("cliente conectado") != std::string::npos; }, 60000))
        << server.stderr_text();
    std::vector<std::string> args = {"--cable", "remote:" + std::to_string(server.port())};
    args.insert(args.end(), GetParam().job.begin(), GetParam().job.end());
    RunResult r = run_flashbox(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "no banner, no result";
    EXPECT_EQ(r.err, busy_text(server.port(), local_name(first)));
    // The first client is served as before, answers only.
    ASSERT_EQ(send(first, "R", 1, MSG_NOSIGNAL), 1);
    char answer[8] = {};
    ASSERT_EQ(recv(first, answer, 1, 0), 1);
    EXPECT_TRUE(answer[0] == '0' || answer[0] == '1') << answer[0];
    ASSERT_EQ(send(first, "R", 1, MSG_NOSIGNAL), 1);
    ASSERT_EQ(recv(first, answer, sizeof answer, 0), 1) << "one request, one byte";
    close(first);
}

INSTANTIATE_TEST_SUITE_P(Clients, RemoteBusy,
                         ::testing::Values(BusyCase{"Info", {"info"}}, BusyCase{"Menu", {}},
                                           BusyCase{"Read", {"read", "copia.bin", "--length", "64k"}}),
                         [](const auto &info) { return std::string(info.param.name); });

// The line arrives where the tool reads its first answer (a server that
// refuses only once asked), or after the connection broke under a write.
struct LineCase {
    const char *name;
    std::string sent;       // what the server sends, then it closes
    bool read_first;        // the server waits for the first 'R' before it answers
    std::string expected;   // after "\nflashbox: ", up to the newline
};

void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class RemoteBusyLine : public ::testing::TestWithParam<LineCase>, protected LoopbackServer {
  protected:
    void SetUp() override { open_loopback_server(); }
    void TearDown() override { close_loopback_server(); }
};

TEST_P(RemoteBusyLine, IsToldFromALostConnection) {
    const LineCase c = GetParam();
    server = std::thread([this, c] {
        int fd = accept(listener, nullptr, nullptr);
        char b = 0;
        if (c.read_first)
            while (recv(fd, &b, 1, 0) == 1 && b != 'R') {
            }
        send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
        shutdown(fd, SHUT_WR);
        while (recv(fd, &b, 1, 0) == 1) {
        }
        close(fd);
    });
    std::string error;
    ASSERT_EQ(open_cable("remote:" + std::to_string(port_number), &error), 0) << error;
    ::testing::internal::CaptureStderr();
    int status = status_of([] {
        for (int i = 0; i < 3; ++i) tck_cycle(0, 0, 1);
    });
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, EXIT_STATUS_FAILURE);
    std::string expected = c.expected;
    const std::string where = "127.0.0.1:" + std::to_string(port_number);
    for (size_t at = expected.find("WHERE"); at != std::string::npos; at = expected.find("WHERE"))
        expected.replace(at, 5, where);
    EXPECT_EQ(err, "\nflashbox: " + expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, RemoteBusyLine,
    ::testing::Values(
        LineCase{"RefusedAtOnce", std::string(REMOTE_BUSY_LINE) + " (10.0.0.7:4000)\n", false,
                 "el cable remoto WHERE esta ocupado con otro cliente (10.0.0.7:4000); prueba cuando termine"},
        LineCase{"RefusedWhenAsked", std::string(REMOTE_BUSY_LINE) + " (10.0.0.7:4000)\n", true,
                 "el cable remoto WHERE esta ocupado con otro cliente (10.0.0.7:4000); prueba cuando termine"},
        // What the line names of the client comes from the network: no
        // control characters reach the terminal.
        LineCase{"ANameNotPrintable", std::string(REMOTE_BUSY_LINE) + " (\x1b[2J)\n", true,
                 "el cable remoto WHERE esta ocupado con otro cliente; prueba cuando termine"},
        // Any other text is no busy server: the protocol's own messages stay.
        LineCase{"AnotherByte", "x", true, "el cable remoto WHERE responde fuera del protocolo (0x78)"},
        LineCase{"AnotherText", "busy\n", true, "se ha perdido la conexion con WHERE: respuesta que ninguna lectura ha pedido"},
        LineCase{"NothingSaid", "", true, "se ha perdido la conexion con WHERE: el otro extremo ha cerrado"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
