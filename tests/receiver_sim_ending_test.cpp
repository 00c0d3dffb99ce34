// receiver-sim as its own process, against what ends or blocks a server:
// signals of every kind, a client that takes no answers, a crowd of clients
// while one is served, and standard streams closed at start.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cable/remote_busy.h"
#include "tests/pty_support.h"
#include "tests/receiver_sim_process.h"
#include "tests/support/count_of.h"
#include "tests/temp_dir.h"
#include "tests/vcd_reader.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr uint32_t L64108_IDCODE = 0x6139D06D;
constexpr size_t MIB = 0x100000;

// remote_bitbang bytes that read the identification register from any TAP
// state: to Test-Logic-Reset, on to Shift-DR, then 32 pipelined reads.
std::string idcode_read() {
    std::string s = "r";
    for (int i = 0; i < 6; ++i) s += "26";
    s += "04" "26" "04" "04";
    for (int i = 0; i < 32; ++i) s += "0R4";
    return s;
}

// Sends commands and collects answer bytes until expect arrived or the
// connection ends (bounded wait).
std::string exchange(int fd, const std::string &commands, size_t expect, int timeout_ms = 30000) {
    send(fd, commands.data(), commands.size(), MSG_NOSIGNAL);
    std::string answers;
    pollfd p{fd, POLLIN, 0};
    while (answers.size() < expect && poll(&p, 1, timeout_ms) == 1) {
        char buf[256];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answers.append(buf, static_cast<size_t>(n));
    }
    return answers;
}

uint32_t idcode_of(const std::string &answers) {
    uint32_t v = 0;
    for (size_t k = 0; k < answers.size() && k < 32; ++k)
        if (answers[k] == '1') v |= 1u << k;
    return v;
}

// True when the server closes fd within the wait.
bool closed_by_server(int fd, int timeout_ms = 30000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return false;
    char c;
    return recv(fd, &c, 1, 0) <= 0;
}

// A client the server refused: told so in one line (the client being
// served named), then closed.
std::string refusal_of(int fd, int timeout_ms = 30000) {
    std::string said;
    pollfd p{fd, POLLIN, 0};
    while (said.size() < 1000 && poll(&p, 1, timeout_ms) == 1) {
        char buf[256];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return said;
        said.append(buf, static_cast<size_t>(n));
    }
    return "not closed: " + said;
}

std::string local_address(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

ino_t inode_of(const std::string &path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<uint8_t> pattern() {
    std::vector<uint8_t> bytes(MIB);
    for (size_t i = 0; i < MIB; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    return bytes;
}

struct EndingSignal {
    int signal;
    const char *name;
};

class ReceiverSimEndingSignal : public ::testing::TestWithParam<EndingSignal> {};

// The write-back replaces the file by rename: a new inode with the same
// bytes shows it ran; a server killed outright leaves the old inode.
TEST_P(ReceiverSimEndingSignal, EndsTheServerWithTheFlashWrittenBack) {
    TempDir dir;
    const std::string flash = dir.file("flash.bin");
    write_bytes(flash, pattern());
    const ino_t before = inode_of(flash);
    ReceiverSimProcess server(flash);
    ASSERT_NE(server.port(), 0u) << server.start_error();
    EXPECT_EQ(server.stop(GetParam().signal), 128 + GetParam().signal) << server.stderr_text();
    EXPECT_NE(inode_of(flash), before) << "written back";
    EXPECT_EQ(file_bytes(flash), pattern());
    size_t files = 0;
    for (auto &e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "nothing left beside the flash file";
}

INSTANTIATE_TEST_SUITE_P(Signals, ReceiverSimEndingSignal,
                         ::testing::Values(EndingSignal{SIGQUIT, "Quit"}, EndingSignal{SIGUSR1, "Usr1"},
                                           EndingSignal{SIGUSR2, "Usr2"}, EndingSignal{SIGALRM, "Alarm"},
                                           EndingSignal{SIGVTALRM, "VirtualAlarm"}, EndingSignal{SIGXCPU, "CpuLimit"},
                                           EndingSignal{SIGXFSZ, "FileSizeLimit"}, EndingSignal{SIGPROF, "Profiler"},
                                           EndingSignal{SIGINT, "Interrupt"}, EndingSignal{SIGHUP, "HangUp"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReceiverSimSignals, SigpipeIsNoEnd) {
    TempDir dir;
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    ASSERT_EQ(kill(server.pid(), SIGPIPE), 0);
    int fd = connect_loopback(server.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(idcode_of(exchange(fd, idcode_read(), 32)), L64108_IDCODE) << "still serving";
    close(fd);
    EXPECT_EQ(server.stop(SIGTERM), 128 + SIGTERM);
}

// A client that sends reads and never takes the answers: dropped, so that
// the receiver can serve the next one.
TEST(ReceiverSimClients, OneThatTakesNoAnswersIsDropped) {
    TempDir dir;
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    int stuck = connect_loopback(server.port());
    ASSERT_GE(stuck, 0);
    int small = 4096;
    setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string reads(4096, 'R');
    // Reads until the server stops taking them: it waits to send.
    for (size_t sent = 0; sent < (64u << 20);) {
        ssize_t n = send(stuck, reads.data(), reads.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        pollfd p{stuck, POLLOUT, 0};
        if (poll(&p, 1, 300) == 0) break;
    }
    const std::string dropped = "receiver-sim: el cliente no recoge las respuestas desde hace 10 s, se cierra la conexion";
    EXPECT_TRUE(wait_until([&] { return server.stderr_text().find(dropped) != std::string::npos; }, 30000))
        << server.stderr_text();
    int next = connect_loopback(server.port());
    ASSERT_GE(next, 0);
    EXPECT_EQ(idcode_of(exchange(next, idcode_read(), 32)), L64108_IDCODE) << server.stderr_text();
    close(next);
    close(stuck);
    EXPECT_EQ(server.stop(SIGTERM), 128 + SIGTERM);
}

// A client that sends nothing for a long while is a user thinking at the
// menu: it stays connected and is served when it speaks again.
TEST(ReceiverSimClients, OneThatSaysNothingForLongIsKept) {
    TempDir dir;
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    int fd = connect_loopback(server.port());
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(closed_by_server(fd, 11000)) << server.stderr_text();
    EXPECT_EQ(idcode_of(exchange(fd, idcode_read(), 32)), L64108_IDCODE);
    close(fd);
    EXPECT_EQ(server.stop(SIGTERM), 128 + SIGTERM);
    EXPECT_THAT(server.stderr_text(), Not(HasSubstr("no recoge")));
}

// Clients that keep connecting while one is served: each is told so in one
// line and closed at once,
// and the log says so at most once a second, naming the client served.
TEST(ReceiverSimClients, OthersAreClosedAtOnceAndLoggedAtMostOnceASecond) {
    TempDir dir;
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    int served = connect_loopback(server.port());
    ASSERT_GE(served, 0);
    ASSERT_EQ(idcode_of(exchange(served, idcode_read(), 32)), L64108_IDCODE);
    const std::string refused = "receiver-sim: se rechaza otro cliente: ya hay uno conectado desde " +
                                local_address(served);
    const std::string busy = std::string(REMOTE_BUSY_LINE) + " (" + local_address(served) + ")\n";

    constexpr int CROWD = 30;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < CROWD; ++i) {
        int other = connect_loopback(server.port());
        ASSERT_GE(other, 0);
        EXPECT_EQ(refusal_of(other), busy) << "client " << i;
        close(other);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(wait_until([&] { return server.stderr_text().find(refused) != std::string::npos; }, 10000))
        << server.stderr_text();
    size_t lines = count_of(server.stderr_text(), "se rechaza otro cliente");
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, size_t(seconds) + 1) << server.stderr_text();

    // A second later the next refusal is told, with the count of those that
    // were not. The server takes its clock after the refusal it told and
    // before telling it, so once the line is there, a second on the test's
    // monotonic clock is a second on the server's: the wait is for that
    // event, not a guess at how long something takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    int last = connect_loopback(server.port());
    ASSERT_GE(last, 0);
    EXPECT_EQ(refusal_of(last), busy);
    close(last);
    ASSERT_TRUE(wait_until([&] { return count_of(server.stderr_text(), refused) == lines + 1; }, 10000))
        << server.stderr_text();
    std::string log = server.stderr_text();
    size_t told = 0, untold = 0;
    std::regex line(refused + "( \\(y ([0-9]+) mas rechazados desde el aviso anterior\\))?\n");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        ++told;
        if ((*it)[2].matched) untold += std::stoul((*it)[2].str());
    }
    EXPECT_EQ(told, lines + 1) << log;
    EXPECT_EQ(told + untold, size_t(CROWD + 1)) << "every refusal counted: " << log;

    EXPECT_EQ(exchange(served, "R", 1).size(), 1u) << "the client served all along still is";
    close(served);
    EXPECT_EQ(server.stop(SIGTERM), 128 + SIGTERM);
}

// Started with standard input, output and error closed: the server's files
// and sockets must not take their numbers, or its log would go to the client.
TEST(ReceiverSimStreams, ClosedAtStartAreNoPlaceForItsFiles) {
    TempDir dir;
    // A free port, for a server that cannot say which one it took.
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    std::string port = local_address(probe).substr(10);
    close(probe);

    std::vector<std::string> owned{RECEIVER_SIM_BINARY, "--port", port, dir.file("flash.bin")};
    pid_t pid = fork();
    if (pid == 0) {
        close(0);
        close(1);
        close(2);
        std::vector<char *> argv;
        for (auto &s : owned) argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int fd = -1;
    ASSERT_TRUE(wait_until([&] { return (fd = connect_loopback(unsigned(std::stoul(port)))) >= 0; }, 10000));
    std::string answers = exchange(fd, idcode_read(), 32);
    EXPECT_EQ(idcode_of(answers), L64108_IDCODE);
    EXPECT_EQ(exchange(fd, "", 1, 300), "") << "nothing but answers reaches the client";
    close(fd);
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_child(pid, 10000), 128 + SIGTERM);
    EXPECT_EQ(file_bytes(dir.file("flash.bin")), std::vector<uint8_t>(MIB, 0xFF));
}

} // namespace
