// The remote_bitbang protocol from both ends: the server's translation of
// command bytes into cable levels, and flashbox's remote: cable talking to it.
#include <atomic>
#include <csignal>
#include <regex>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cable/tck.h"
#include "cable/cable_settings.h"
#include "prompt/input.h"
#include "adapters/cable_table.h"
#include "cable/cable.h"
#include "host/clock.h"
#include "host/console_io.h"
#include "cable/port.h"
#include "host/program_end.h"
#include "host/signals.h"
#include "server/bitbang_server.h"
#include "tests/job_stop_checks.h"
#include "tests/job_under_way.h"
#include "tests/loopback_server.h"
#include "tests/receiver_sim_process.h"
#include "tests/temp_dir.h"
#include "tests/pty_support.h"
#include "tests/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the server drives: it keeps the data-register bytes and answers reads
// from a script of TDO levels (repeating the last one).
struct TargetLog {
    Bytes writes;
    std::atomic<int> write_count{0};
    std::vector<int> tdo_script;
    size_t next = 0;
    int reads = 0;

    PortBackend backend() {
        return PortBackend{[](void *c, uint8_t v) {
                               auto *t = static_cast<TargetLog *>(c);
                               t->writes.push_back(v);
                               t->write_count.fetch_add(1);
                           },
                           [](void *c) -> uint8_t {
                               auto *t = static_cast<TargetLog *>(c);
                               ++t->reads;
                               if (t->tdo_script.empty()) return 0;
                               int tdo = t->tdo_script[std::min(t->next++, t->tdo_script.size() - 1)];
                               // Only bit 4 is TDO; the other bits must not leak into the answer.
                               return tdo ? 0xFF : 0xEF;
                           },
                           this};
    }
};

std::string send_and_collect(const std::string &commands, TargetLog &target, ClientResult *result) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    volatile std::sig_atomic_t stop = 0;
    std::thread server([&] {
        *result = serve_client(sv[1], target.backend(), &stop);
        close(sv[1]);
    });
    EXPECT_EQ(send(sv[0], commands.data(), commands.size(), 0), static_cast<ssize_t>(commands.size()));
    shutdown(sv[0], SHUT_WR);
    std::string answers;
    char buf[256];
    ssize_t n;
    while ((n = recv(sv[0], buf, sizeof buf, 0)) > 0) answers.append(buf, static_cast<size_t>(n));
    server.join();
    close(sv[0]);
    return answers;
}

struct ServerCase {
    const char *name;
    std::string commands;
    std::vector<int> tdo;
    Bytes writes; // data-register bytes: TMS bit 0, TCK bit 1, TDI bit 2, TRST bit 3
    std::string answers;
    ClientEnd end;
};

class BitbangServer : public ::testing::TestWithParam<ServerCase> {};

TEST_P(BitbangServer, TranslatesCommandsIntoCableLevels) {
    const ServerCase &c = GetParam();
    TargetLog target;
    target.tdo_script = c.tdo;
    ClientResult r{};
    std::string answers = send_and_collect(c.commands, target, &r);
    EXPECT_EQ(target.writes, c.writes);
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(static_cast<int>(r.end), static_cast<int>(c.end));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BitbangServer,
    ::testing::Values(
        // '0'..'7' = TCK*4 + TMS*2 + TDI, TRST released until told otherwise.
        ServerCase{"Pins", "01234567", {}, {0x08, 0x0C, 0x09, 0x0D, 0x0A, 0x0E, 0x0B, 0x0F}, "", ClientEnd::Disconnected},
        // One bit as OpenOCD clocks it, "1R5": the read comes between the edges.
        ServerCase{"OpenOcdBit", "1R5", {1}, {0x0C, 0x0E}, "1", ClientEnd::Disconnected},
        // Pipelined reads are answered in order.
        ServerCase{"Pipelined", "RRRRR", {1, 0, 0, 1, 1}, {}, "10011", ClientEnd::Disconnected},
        // 't' and 'u' assert TRST (line low), 'r' and 's' release it; SRST is
        // not wired. A TRST change is put on the line at once.
        ServerCase{"Trst", "4t5u5s4r", {}, {0x0A, 0x02, 0x06, 0x06, 0x0E, 0x0A}, "",
                   ClientEnd::Disconnected},
        // The activity LED is ignored.
        ServerCase{"Led", "B0bR", {0}, {0x08}, "0", ClientEnd::Disconnected},
        // Q ends the connection; nothing after it runs.
        ServerCase{"Quit", "0RQ5R", {1}, {0x08}, "1", ClientEnd::Quit},
        // A byte outside the protocol ends the connection; what came before is answered.
        ServerCase{"Garbage", "RR\nR", {0, 1}, {}, "01", ClientEnd::BadByte},
        ServerCase{"HighByte", "1\xff"
                               "5",
                   {}, {0x0C}, "", ClientEnd::BadByte}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BitbangServerText, NamesTheByteThatEndedTheConnection) {
    EXPECT_EQ(client_end_text(ClientResult{ClientEnd::BadByte, 0x0A, 0}),
              "receiver-sim: byte 0x0A fuera del protocolo, se cierra la conexion");
    EXPECT_EQ(client_end_text(ClientResult{ClientEnd::Disconnected, 0, 0}), "receiver-sim: el cliente se ha desconectado");
}

// flashbox's remote: cable against the server loop in a thread.
class RemoteCable : public CableFixture {
  protected:
    void SetUp() override {
        CableFixture::SetUp();
        bool loopback = false;
        std::string error;
        listener = listen_tcp(host(), 0, &port_number, &loopback, &error);
        if (listener < 0 && std::string(host()) == "::1") GTEST_SKIP() << "no IPv6 loopback here: " << error;
        ASSERT_GE(listener, 0) << error;
        EXPECT_TRUE(loopback);
        server = std::thread([this] {
            int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            served = fd;
            result = serve_client(fd, target.backend(), &stop);
            close(fd);
        });
        std::string name = host();
        if (name.find(':') != std::string::npos) name = "[" + name + "]";
        ASSERT_EQ(open_cable("remote:" + name + ":" + std::to_string(port_number), &error), 0) << error;
    }
    virtual const char *host() const { return "127.0.0.1"; }
    void TearDown() override {
        run_program_end_hooks(); // sends Q and closes
        if (server.joinable()) server.join();
        if (listener >= 0) close(listener);
        CableFixture::TearDown();
    }
    void finish() {
        run_program_end_hooks();
        server.join();
    }
    // Bytes that reached the server: taken and played, or still in its socket.
    int bytes_at_server() const {
        int waiting = 0;
        if (ioctl(served.load(), FIONREAD, &waiting) != 0) return -1;
        return target.write_count.load() + waiting;
    }
    int listener = -1;
    std::atomic<int> served{-1}; // the server's end of the connection, once accepted
    unsigned port_number = 0;
    TargetLog target;
    ClientResult result{};
    volatile std::sig_atomic_t stop = 0;
    std::thread server;
};

TEST_F(RemoteCable, TheTargetSeesExactlyTheBytesTheToolWrites) {
    target.tdo_script = {1, 0, 1};
    trst_level = 0;
    EXPECT_EQ(tck_cycle(1, 1, 1), 1);
    trst_level = 1;
    EXPECT_EQ(tck_cycle(0, 1, 1), 0);
    EXPECT_EQ(tck_cycle(1, 0, 0), 0);
    EXPECT_EQ(port_read_status(), 0x10) << "TDO comes back on status bit 4 alone";
    finish();
    // A TRST change is a command of its own, sent ahead of the write that
    // changed it: the target sees TRST move first, with the lines as they were.
    EXPECT_EQ(target.writes, (Bytes{0x00, 0x05, 0x07, 0x0F, 0x09, 0x0B, 0x0C, 0x0E}));
    EXPECT_EQ(target.reads, 3);
    EXPECT_EQ(static_cast<int>(result.end), static_cast<int>(ClientEnd::Quit)) << "the tool says goodbye with Q";
}

// The same cable to a server on the IPv6 loopback, named in brackets.
class RemoteCableOnIpv6 : public RemoteCable {
    const char *host() const override { return "::1"; }
};

TEST_F(RemoteCableOnIpv6, CarriesWritesAndReads) {
    target.tdo_script = {1, 0};
    EXPECT_EQ(tck_cycle(1, 1, 1), 1);
    EXPECT_EQ(tck_cycle(0, 0, 1), 0);
    finish();
    EXPECT_EQ(target.writes, (Bytes{0x0D, 0x0F, 0x08, 0x0A}));
    EXPECT_EQ(static_cast<int>(result.end), static_cast<int>(ClientEnd::Quit));
}

// Everything the tool does before it waits, reads or decides sends what the
// cable holds; until then writes stay in its buffer.
struct FlushTrigger {
    const char *name;
    const char *typed; // what the user types, for the console's readers
    void (*trigger)();
};

class RemoteCableFlush : public RemoteCable, public ::testing::WithParamInterface<FlushTrigger> {};

TEST_P(RemoteCableFlush, SendsEveryWriteBeforeTheToolWaits) {
    con.input = GetParam().typed;
    for (int i = 0; i < 100; ++i) tck_cycle(i & 1, 1, 0);
    // On loopback a sent byte is in the server's socket when send returns.
    ASSERT_TRUE(wait_until([&] { return served.load() >= 0; }, 60000));
    EXPECT_EQ(bytes_at_server(), 0) << "a scan without capture costs no round trip";
    GetParam().trigger();
    wait_until([&] { return target.write_count.load() >= 200; }, 60000);
    EXPECT_EQ(target.write_count.load(), 200) << "no command sits in the buffer while the tool waits";
    finish();
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, RemoteCableFlush,
    ::testing::Values(FlushTrigger{"StatusRead", "", [] { port_read_status(); }},
                      FlushTrigger{"DelayMs", "", [] { delay_ms(0); }},
                      FlushTrigger{"ReadKey", "k", [] { read_key(); }},
                      FlushTrigger{"ReadLine", "name\n", [] {
                                       char line[16];
                                       read_line(line);
                                   }}),
    [](const auto &info) { return std::string(info.param.name); });

// A whole scan's samples travel with its writes and come back in order.
TEST_F(RemoteCable, QueuedSamplesComeBackInOrder) {
    for (int i = 0; i < 373; ++i) target.tdo_script.push_back((i * 7 / 3) & 1);
    for (int i = 0; i < 373; ++i) tck_cycle_queued_sample(i & 1, 0);
    EXPECT_EQ(target.reads, 0) << "queued samples wait for a flush or a collection";
    for (int i = 0; i < 373; ++i) EXPECT_EQ(tck_queued_tdo(), (i * 7 / 3) & 1) << "sample " << i;
    // A read answered now while samples are queued comes after them.
    tck_cycle_queued_sample(0, 0);
    target.tdo_script = {0, 1};
    target.next = 0;
    EXPECT_EQ(tck_cycle(0, 0, 1), 1);
    EXPECT_EQ(tck_queued_tdo(), 0);
    finish();
    EXPECT_EQ(target.writes.size(), 2u * 375);
}

TEST_F(RemoteCable, LongScansGoOutInPieces) {
    for (int i = 0; i < 10000; ++i) tck_cycle(1, 0, 0);
    wait_until([&] { return target.write_count.load() >= 16000; }, 60000);
    EXPECT_GE(target.write_count.load(), 16000) << "a full buffer is sent without waiting for a read";
    finish();
    EXPECT_EQ(target.writes.size(), 20000u);
}

TEST_F(RemoteCable, ALostConnectionEndsTheProgramWithStatusOne) {
    tck_cycle(0, 0, 1);
    stop = 1; // the server leaves at its next turn and closes the connection
    ::testing::internal::CaptureStderr();
    int status = status_of([] {
        for (int i = 0; i < 1000; ++i) tck_cycle(0, 0, 1);
    });
    std::string err = ::testing::internal::GetCapturedStderr();
    server.join();
    EXPECT_EQ(status, EXIT_STATUS_FAILURE);
    EXPECT_NE(err.find("flashbox: se ha perdido la conexion con 127.0.0.1:" + std::to_string(port_number)),
              std::string::npos)
        << err;
}

// A server of the test's own on loopback, and the tool's remote cable on it;
// the default cable, clocks and console come back afterwards.
class RemoteCableAnswer : public ::testing::Test, protected LoopbackServer {
  protected:
    void SetUp() override { open_loopback_server(); }
    void TearDown() override {
        close_loopback_server();
        install_terminal_console();
    }
    // Opens the cable, takes one TDO sample and returns what the tool said
    // on standard error; *status is how the program ended.
    std::string one_sample(int *status) {
        std::string error;
        EXPECT_EQ(open_cable("remote:127.0.0.1:" + std::to_string(port_number), &error), 0) << error;
        ::testing::internal::CaptureStderr();
        *status = status_of([] { tck_cycle(0, 0, 1); });
        return ::testing::internal::GetCapturedStderr();
    }
    std::string where() const { return "127.0.0.1:" + std::to_string(port_number); }
};

// A server that answers a read with something other than '0' or '1'.
TEST_F(RemoteCableAnswer, OutsideTheProtocolEndsTheProgramWithItsByte) {
    server = std::thread([this] {
        int fd = accept(listener, nullptr, nullptr);
        char c = 0;
        while (recv(fd, &c, 1, 0) == 1 && c != 'R') {
        }
        send(fd, "x", 1, MSG_NOSIGNAL);
        while (recv(fd, &c, 1, 0) == 1) {
        }
        close(fd);
    });
    int status = 0;
    std::string err = one_sample(&status);
    EXPECT_EQ(status, EXIT_STATUS_FAILURE);
    EXPECT_EQ(err, "\nflashbox: el cable remoto " + where() + " responde fuera del protocolo (0x78)\n");
}

// A server that answers more than it was asked: taken as answers, the extra
// bytes would shift every later bit by one.
TEST_F(RemoteCableAnswer, OneThatNoRequestAskedForEndsTheProgram) {
    server = std::thread([this] {
        int fd = accept(listener, nullptr, nullptr);
        char c = 0;
        while (recv(fd, &c, 1, 0) == 1 && c != 'R') {
        }
        send(fd, "10", 2, MSG_NOSIGNAL);
        while (recv(fd, &c, 1, 0) == 1) if (c == 'R') send(fd, "1", 1, MSG_NOSIGNAL);
        close(fd);
    });
    std::string error;
    ASSERT_EQ(open_cable("remote:127.0.0.1:" + std::to_string(port_number), &error), 0) << error;
    ::testing::internal::CaptureStderr();
    int status = status_of([] {
        for (int i = 0; i < 100; ++i) tck_cycle(0, 0, 1);
    });
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, EXIT_STATUS_FAILURE);
    EXPECT_EQ(err, "\nflashbox: se ha perdido la conexion con " + where() + ": respuesta que ninguna lectura ha pedido\n");
}

// A server that leaves with answers still owed.
TEST_F(RemoteCableAnswer, OneMissingEndsTheProgram) {
    server = std::thread([this] {
        int fd = accept(listener, nullptr, nullptr);
        char c = 0;
        int reads = 0;
        while (reads < 2 && recv(fd, &c, 1, 0) == 1) reads += c == 'R';
        send(fd, "1", 1, MSG_NOSIGNAL);
        close(fd);
    });
    std::string error;
    ASSERT_EQ(open_cable("remote:127.0.0.1:" + std::to_string(port_number), &error), 0) << error;
    ::testing::internal::CaptureStderr();
    int status = status_of([] {
        tck_cycle_queued_sample(0, 0);
        tck_cycle_queued_sample(0, 0);
        tck_queued_tdo();
    });
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, EXIT_STATUS_FAILURE);
    // Closed or reset, depending on what the server left unread.
    EXPECT_EQ(err.rfind("\nflashbox: se ha perdido la conexion con " + where() + ": ", 0), 0u) << err;
}

// A server that takes the bytes but never answers (stopped, or a link gone
// without a word): the tool gives up with one line instead of waiting for ever.
TEST_F(RemoteCableAnswer, NoneInTimeEndsTheProgramWithStatusOne) {
    std::atomic<bool> done{false};
    server = std::thread([this, &done] {
        int fd = accept(listener, nullptr, nullptr);
        timeval slice{0, 50000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
        char c = 0;
        // Silent for far longer than the tool waits (its own 10 s), then
        // hang up.
        for (int i = 0; i < 600 && !done; ++i)
            while (recv(fd, &c, 1, 0) == 1 && c != 'Q') {
            }
        close(fd);
    });
    int status = 0;
    std::string err = one_sample(&status);
    done = true;
    EXPECT_EQ(status, EXIT_STATUS_FAILURE);
    EXPECT_EQ(err, "\nflashbox: se ha perdido la conexion con " + where() + ": el otro extremo no responde\n");
}

// The port writes of the signal test below: TMS, TCK and TDI from a
// pseudo-random sequence (so that a repeated piece shows), TRST released.
uint8_t scrambled_write(uint32_t *state) {
    *state = *state * 1103515245u + 12345u;
    return static_cast<uint8_t>(((*state >> 16) & 0x07) | 0x08);
}

// Ctrl-C while the tool waits for room on the connection: the end hook
// says goodbye without sending again what was under way. Bytes sent twice
// would drive the target's TAP through the same edges twice.
TEST(RemoteCableSignal, NothingIsSentTwice) {
    bool loopback = false;
    unsigned port_number = 0;
    std::string error;
    int listener = listen_tcp("127.0.0.1", 0, &port_number, &loopback, &error);
    ASSERT_GE(listener, 0) << error;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        program_exit = [](int status) { _exit(status); };
        install_signal_handlers();
        cable_settings.remote_reply_timeout_ms = 10000;
        if (open_cable("remote:127.0.0.1:" + std::to_string(port_number), &error) != 0) _exit(99);
        uint32_t state = 1;
        for (;;) port_write_data(scrambled_write(&state)); // until the signal
    }
    int fd = accept(listener, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    // A slow reader: the tool fills the connection and mostly waits in send,
    // its pieces going out a few at a time.
    std::string got;
    char buf[65536];
    ssize_t n;
    for (int i = 0; i < 100; ++i) {
        usleep(2000);
        n = recv(fd, buf, 1000, 0);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    kill(pid, SIGTERM);
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    close(fd);
    close(listener);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), 'Q') << "the tool said goodbye";
    got.pop_back();
    ASSERT_EQ(got[0], 'r') << "TRST released first";
    got.erase(0, 1);
    uint32_t state = 1;
    size_t same = 0;
    for (; same < got.size(); ++same) {
        uint8_t v = scrambled_write(&state);
        char expected = static_cast<char>('0' + ((v & 0x02) ? 4 : 0) + ((v & 0x01) ? 2 : 0) + ((v & 0x04) ? 1 : 0));
        if (got[same] != expected) break;
    }
    EXPECT_EQ(same, got.size()) << "the server got the tool's writes once each, in order, then Q";
}

struct BadAddress {
    const char *cable;
    int status;
    const char *message;
};

class RemoteCableAddress : public ::testing::TestWithParam<BadAddress> {};

TEST_P(RemoteCableAddress, IsRefusedWithOneLine) {
    std::string error;
    EXPECT_EQ(open_cable(GetParam().cable, &error), GetParam().status);
    EXPECT_EQ(error, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteCableAddress,
    ::testing::Values(
        BadAddress{"remote:", 2, "flashbox: se espera --cable remote:EQUIPO:PUERTO (puerto de 1 a 65535), no remote:"},
        BadAddress{"remote:localhost", 2,
                   "flashbox: se espera --cable remote:EQUIPO:PUERTO (puerto de 1 a 65535), no remote:localhost"},
        BadAddress{"remote::5555", 2,
                   "flashbox: se espera --cable remote:EQUIPO:PUERTO (puerto de 1 a 65535), no remote::5555"},
        BadAddress{"remote:127.0.0.1:65536", 2,
                   "flashbox: se espera --cable remote:EQUIPO:PUERTO (puerto de 1 a 65535), no "
                   "remote:127.0.0.1:65536"},
        BadAddress{"remote:127.0.0.1:0", 2,
                   "flashbox: se espera --cable remote:EQUIPO:PUERTO (puerto de 1 a 65535), no remote:127.0.0.1:0"},
        // Port 1 on loopback: nobody listens there.
        BadAddress{"remote:127.0.0.1:1", 1, "flashbox: no se puede conectar con 127.0.0.1:1: conexion rechazada"}));

// receiver-sim gone while a job programs through it: held still once the
// job has named its first sector done (so the job stands in a later one),
// then killed or made to drop its client. One line after a blank one names
// the connection, the sectors done, the one half done and how to go on; the
// --log line still comes, with status 1.
struct ServerLoss {
    const char *name;
    int signal; // what ends receiver-sim
};
void PrintTo(const ServerLoss &l, std::ostream *os) { *os << l.name; }
class RemoteServerLost : public ::testing::TestWithParam<ServerLoss> {};

TEST_P(RemoteServerLost, EndsTheJobWithOneLineAndItsLogLine) {
    TempDir dir;
    write_three_sector_image(dir.file("three.bin"));
    ReceiverSimProcess server(dir.file("flash.bin"));
    ASSERT_NE(server.port(), 0u) << server.start_error();
    const std::string where = "127.0.0.1:" + std::to_string(server.port());
    const std::string log = dir.file("jobs.log");
    JobUnderWay job({"--cable", "remote:" + where, "--log", log, "program", "--verify", "spot", dir.file("three.bin")});
    ASSERT_TRUE(job.wait_for_line_with("programa: bloque  1 ")) << job.output();
    ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
    ASSERT_EQ(kill(server.pid(), GetParam().signal), 0);
    ASSERT_EQ(kill(server.pid(), SIGCONT), 0); // a SIGTERM is taken once it runs again
    EXPECT_EQ(job.wait(), 1) << job.output();
    server.stop(SIGKILL);
    const std::vector<int> done = blocks_in_progress_lines(job.output(), "programa");
    ASSERT_GE(done.size(), 1u) << job.output();
    ASSERT_LT(done.size(), 3u) << job.output();
    const std::string line = last_line(job.output());
    const std::string cause = "flashbox: se ha perdido la conexion con " + where + ": ";
    EXPECT_EQ(line.rfind(cause, 0), 0u) << line;
    const std::string account = stop_account({1, 2, 3}, done.size(), "--blocks ");
    ASSERT_GE(line.size(), account.size()) << line;
    EXPECT_EQ(line.substr(line.size() - account.size()), account) << line;
    EXPECT_EQ(line.find(';'), line.size() - account.size()) << "the cause is one phrase: " << line;
    // Nothing but the progress lines and the one line after a blank one.
    std::string rest = std::regex_replace(job.output(), std::regex("programa: bloque [^\n]*\n"), "");
    EXPECT_EQ(rest, "\n" + line + "\n");
    job_stop_checks::expect_log_line(log, block_names(done), 1);
}

INSTANTIATE_TEST_SUITE_P(Losses, RemoteServerLost,
                         ::testing::Values(ServerLoss{"Killed", SIGKILL}, ServerLoss{"Terminated", SIGTERM}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
