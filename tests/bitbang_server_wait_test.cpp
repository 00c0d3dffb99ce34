// receiver-sim's waits and its ending signals: a signal that comes between
// the server's look at its stop flag and its wait must end the wait, or the
// server sits in accept or poll for good and never writes its flash back.
// The signal is made pending (blocked) before the wait starts, which is
// that window held open: the wait must take it through its mask.
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "server/bitbang_server.h"
#include "tests/receiver_sim_process.h"

namespace {

volatile std::sig_atomic_t stop_flag = 0;
void on_stop(int sig) { stop_flag = sig; }

// Ready for a wait that must see SIGUSR1: the handler set, the signal
// blocked in this thread and already pending; *wait_mask is this thread's
// mask without it.
void hold_a_pending_stop(sigset_t *wait_mask) {
    struct sigaction sa{};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);
    stop_flag = 0;
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, wait_mask);
    sigdelset(wait_mask, SIGUSR1);
    pthread_kill(pthread_self(), SIGUSR1);
}

uint8_t no_status(void *) { return 0; }
void no_write(void *, uint8_t) {}

// A client that is never done: every command the server plays puts one more
// in the socket, so each of the server's waits finds it ready, on a fast or
// a slow machine alike, until the test stops the flow.
struct EndlessClient {
    int fd;
    std::atomic<bool> flowing{true};
};
void write_and_refill(void *ctx, uint8_t) {
    auto *client = static_cast<EndlessClient *>(ctx);
    if (client->flowing) send(client->fd, "0", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// for_commands: a client that sends nothing; while_commands_flow: one
// that keeps sending (every wait finds its socket ready); for_a_client:
// the listening socket.
enum class Wait { for_commands, while_commands_flow, for_a_client };

struct WaitCase {
    const char *name;
    Wait wait;
};

void PrintTo(const WaitCase &c, std::ostream *os) { *os << c.name; }

class ServerWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(ServerWait, EndsForASignalThatCameBeforeIt) {
    unsigned port = 0;
    bool loopback = false;
    std::string error;
    const int listener = listen_tcp("127.0.0.1", 0, &port, &loopback, &error);
    ASSERT_GE(listener, 0) << error;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const Wait wait = GetParam().wait;
    EndlessClient endless{pair[0]};
    endless.flowing = wait == Wait::while_commands_flow;
    const PortBackend target = endless.flowing ? PortBackend{write_and_refill, no_status, &endless}
                                               : PortBackend{no_write, no_status, nullptr};
    // Commands already waiting, so that the first wait finds them.
    if (endless.flowing) {
        ASSERT_EQ(send(pair[0], "0000", 4, MSG_NOSIGNAL), 4);
    }

    // What the wait ended with: "stopped", or what woke it instead.
    std::future<std::string> ended = std::async(std::launch::async, [&]() -> std::string {
        sigset_t wait_mask;
        hold_a_pending_stop(&wait_mask);
        std::string how;
        if (wait != Wait::for_a_client) {
            ClientResult r = serve_client(pair[1], target, &stop_flag, -1, "?", &wait_mask);
            how = r.end == ClientEnd::Stopped ? "stopped" : client_end_text(r);
            // Stopped only because the test gave up on it and the flow
            // stopped: the server was held off.
            if (wait == Wait::while_commands_flow && !endless.flowing) how += " once the client had paused";
        } else {
            sockaddr_storage peer{};
            socklen_t len = sizeof peer;
            int err = 0;
            int client = accept_client(listener, &stop_flag, &wait_mask, &peer, &len, &err);
            how = client == -1 ? "stopped" : "accepted a client";
            if (client >= 0) close(client);
        }
        // The signal was taken in this thread: nothing is left pending.
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGUSR1)) how += ", still pending";
        return how;
    });
    // A wait that lost the signal is woken the other way, so that the test
    // ends: the client leaves, or one connects.
    if (ended.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        if (wait == Wait::while_commands_flow) endless.flowing = false;
        else if (wait == Wait::for_commands) shutdown(pair[0], SHUT_RDWR);
        else close(connect_loopback(port));
    }
    EXPECT_EQ(ended.get(), "stopped");
    EXPECT_EQ(stop_flag, SIGUSR1);
    close(pair[0]);
    close(pair[1]);
    close(listener);
    signal(SIGUSR1, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Waits, ServerWait,
                         ::testing::Values(WaitCase{"ForTheClientsCommands", Wait::for_commands},
                                           WaitCase{"WhileTheClientsCommandsFlow", Wait::while_commands_flow},
                                           WaitCase{"ForTheNextClient", Wait::for_a_client}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
