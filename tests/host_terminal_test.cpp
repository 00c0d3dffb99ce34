// The keyboard through a real pseudo-terminal: the key mode while a key is
// read, the settings given back afterwards and when a signal ends or stops
// the program, escape sequences taken whole, and a console that is gone.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "prompt/input.h"
#include "host/console_io.h"
#include "host/program_end.h"
#include "host/signals.h"
#include "tests/pty_support.h"
#include "tests/test_support.h"

namespace {

// What the child sends back: one line per key code, and "hook" when an end
// hook ran.
int report_fd = -1;

void report(const std::string &line) {
    std::string text = line + "\n";
    if (write(report_fd, text.data(), text.size()) < 0) _exit(124);
}

void hook_reports(void *) {
    // From a signal handler: write only.
    static const char text[] = "hook\n";
    if (write(report_fd, text, sizeof text - 1) < 0) _exit(124);
}

// Reads count keys with the real terminal console and reports each.
int read_keys(int count) {
    install_terminal_console();
    install_signal_handlers();
    at_program_end(hook_reports, nullptr);
    for (int i = 0; i < count; ++i) report(std::to_string(read_key()));
    return 0;
}

// Reads keys (k) and lines (l) in the order given and reports each, a line
// as "line TEXT"; K and L drop what was typed ahead for a key or a line and
// report "dropped".
int read_keys_and_lines(const std::string &order) {
    install_terminal_console();
    install_signal_handlers();
    for (char what : order) {
        if (what == 'k') {
            report(std::to_string(read_key()));
        } else if (what == 'K' || what == 'L') {
            if (what == 'K') forget_typed_ahead_key();
            else forget_typed_ahead_line();
            report("dropped");
        } else {
            char line[32];
            read_line(line);
            report(std::string("line ") + line);
        }
    }
    return 0;
}

// Everything the child reports, waiting until it reaches the expected
// size (or a few seconds).
std::string reports(int fd, size_t expected_size) {
    std::string got;
    wait_until(
        [&] {
            got += read_available(fd, 0);
            return got.size() >= expected_size;
        },
        10000);
    return got;
}

class Terminal : public ::testing::Test {
  protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        report_fd = fds[1];
        report_read = fds[0];
        original = pty.settings();
        ASSERT_FALSE(in_key_mode(original)) << "a fresh pty echoes";
    }
    void TearDown() override {
        close(report_read);
        close(report_fd);
        if (out_fd >= 0) close(out_fd);
    }

    pid_t start(const std::function<int()> &body, bool ctty = true) {
        pid_t pid = fork_in_session(&pty, ctty, &out_fd, body);
        close(report_fd); // the child's copy is the only writer left
        report_fd = -1;
        return pid;
    }

    // The same settings as before the key read, as far as the key mode goes.
    void expect_restored() {
        termios now = pty.settings();
        EXPECT_EQ(now.c_lflag, original.c_lflag);
        EXPECT_EQ(now.c_cc[VMIN], original.c_cc[VMIN]);
        EXPECT_EQ(now.c_cc[VTIME], original.c_cc[VTIME]);
    }

    // Standard input a pipe holding "bc\nef\n"; the child runs script (see
    // read_keys_and_lines) while "ad" is typed at the terminal once it waits
    // for a key; its reports must be expected.
    void run_with_piped_lines(const char *script, const std::string &expected) {
        int lines[2];
        ASSERT_EQ(pipe(lines), 0);
        ASSERT_EQ(write(lines[1], "bc\nef\n", 6), 6);
        close(lines[1]);
        pid_t pid = start([lines, script] {
            dup2(lines[0], 0);
            return read_keys_and_lines(script);
        });
        close(lines[0]);
        ASSERT_TRUE(pty.waits_for_a_key());
        pty.type("ad");
        EXPECT_EQ(reports(report_read, expected.size()), expected);
        EXPECT_EQ(wait_child(pid, 10000), 0);
        expect_restored();
    }

    Pty pty;
    termios original{};
    int report_read = -1;
    int out_fd = -1;
};

TEST_F(Terminal, KeyIsReadWithoutEchoAndTheSettingsComeBack) {
    pid_t pid = start([] { return read_keys(1); });
    ASSERT_TRUE(pty.waits_for_a_key()) << "non-canonical, no echo while the key is awaited";
    pty.type("7");
    EXPECT_EQ(drain(report_read), "55\n"); // '7'
    EXPECT_EQ(wait_child(pid), 0);
    EXPECT_EQ(read_available(pty.master, 50), "") << "the key was not echoed";
    expect_restored();
}

TEST_F(Terminal, KeysTypedBeforeTheReadWaitForIt) {
    // Typed while "a command runs": the switch to key mode must not flush them.
    pty.type("42");
    pid_t pid = start([] { return read_keys(2); });
    EXPECT_EQ(drain(report_read), "52\n50\n");
    EXPECT_EQ(wait_child(pid), 0);
    expect_restored();
}

TEST_F(Terminal, EscapeSequencesArriveAsOneKeyEach) {
    pid_t pid = start([] { return read_keys(5); });
    ASSERT_TRUE(pty.waits_for_a_key());
    // Insert, F5, then the digit 7: no digit of the sequences reaches the caller.
    pty.type("\x1b[2~\x1b[15~7");
    EXPECT_EQ(drain(report_read), "224\n82\n0\n63\n55\n");
    EXPECT_EQ(wait_child(pid), 0);
    expect_restored();
}

TEST_F(Terminal, KeysAndLinesTypedInOneBurstKeepTheirOrder) {
    // Standard input is the terminal: a line read takes the bytes up to its
    // Enter and leaves what follows for the next key.
    pid_t pid = start([this] {
        dup2(pty.slave, 0);
        return read_keys_and_lines("klkl");
    });
    ASSERT_TRUE(pty.waits_for_a_key());
    pty.type("abc\ndef\n");
    const std::string expected = "97\nline bc\n100\nline ef\n";
    EXPECT_EQ(reports(report_read, expected.size()), expected);
    EXPECT_EQ(wait_child(pid, 10000), 0);
    expect_restored();
}

TEST_F(Terminal, LinesFromRedirectedInputAndKeysFromTheTerminal) {
    // Standard input is a pipe holding two lines: lines come from it, keys
    // from the terminal, each in its order.
    run_with_piped_lines("kllk", "97\nline bc\nline ef\n100\n");
}

// What a prompt that erases or programs drops before it is shown: what was
// typed at the terminal and not yet taken, in the program's queue or the
// kernel's; never a redirected input's lines, nor keys for a line read.
struct TypedAheadDrop {
    const char *name;
    const char *order;  // for read_keys_and_lines
    const char *typed;  // at the first key read, or on the terminal before the start without one
    const char *after;  // typed once the drop is reported
    const char *expected;
};
void PrintTo(const TypedAheadDrop &d, std::ostream *os) { *os << d.name; }

class TypedAheadDropped : public Terminal, public ::testing::WithParamInterface<TypedAheadDrop> {};

TEST_P(TypedAheadDropped, OnlyWhatWasTypedAtTheTerminalBeforeTheDrop) {
    const TypedAheadDrop &d = GetParam();
    const bool first_is_key = d.order[0] == 'k';
    if (!first_is_key) pty.type(d.typed);
    pid_t pid = start([this] {
        dup2(pty.slave, 0);
        return read_keys_and_lines(GetParam().order);
    });
    if (first_is_key) {
        ASSERT_TRUE(pty.waits_for_a_key());
        pty.type(d.typed);
    }
    const std::string before = std::string(d.expected).substr(0, std::string(d.expected).find("dropped\n") + 8);
    EXPECT_EQ(reports(report_read, before.size()), before);
    pty.type(d.after);
    EXPECT_EQ(reports(report_read, std::string(d.expected).size() - before.size()),
              std::string(d.expected).substr(before.size()));
    EXPECT_EQ(wait_child(pid, 10000), 0);
    expect_restored();
}

INSTANTIATE_TEST_SUITE_P(
    Drops, TypedAheadDropped,
    ::testing::Values(
        // The rest of a burst, queued in the program after the key it brought.
        TypedAheadDrop{"KeysAfterAKey", "kKk", "abc", "x", "97\ndropped\n120\n"},
        TypedAheadDrop{"LineAfterAKey", "kLl", "abc\n", "xy\n", "97\ndropped\nline xy\n"},
        // Still in the kernel: a whole line, and a line half typed.
        TypedAheadDrop{"LineInTheKernel", "Ll", "junk\n", "ok\n", "dropped\nline ok\n"},
        TypedAheadDrop{"HalfALineInTheKernel", "Kk", "ju", "x", "dropped\n120\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Terminal, RedirectedLinesAndKeysForTheTerminalAreNotDroppedForALine) {
    // Lines come from a pipe: a script's lines are no typing ahead, and the
    // keys waiting at the terminal are not the line's to drop.
    run_with_piped_lines("kLllk", "97\ndropped\nline bc\nline ef\n100\n");
}

TEST_F(Terminal, LinesTypedAheadAtAnotherTerminalAreDropped) {
    // Standard input is a terminal that is not the keyboard's: its own
    // typed-ahead lines go.
    Pty input;
    input.type("junk\n");
    pid_t pid = start([&input] {
        dup2(input.slave, 0);
        return read_keys_and_lines("Ll");
    });
    EXPECT_EQ(reports(report_read, 8), "dropped\n");
    input.type("ok\n");
    EXPECT_EQ(reports(report_read, 8), "line ok\n");
    EXPECT_EQ(wait_child(pid, 10000), 0);
}

struct EndingSignal {
    const char *name;
    int sig;
    const char *typed; // sent through the terminal instead of kill(), when set
};

void PrintTo(const EndingSignal &s, std::ostream *os) { *os << s.name; }

class TerminalSignal : public Terminal, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(TerminalSignal, EndsWithTheTerminalRestoredAndTheHooksRun) {
    pid_t pid = start([] { return read_keys(1); });
    ASSERT_TRUE(pty.waits_for_a_key());
    if (GetParam().typed) pty.type(GetParam().typed);
    else kill(pid, GetParam().sig);
    EXPECT_EQ(wait_child(pid), 128 + GetParam().sig);
    EXPECT_EQ(drain(report_read), "hook\n");
    expect_restored();
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignal,
                         ::testing::Values(EndingSignal{"ctrl_c", SIGINT, "\x03"},
                                           EndingSignal{"sigterm", SIGTERM, nullptr},
                                           EndingSignal{"sighup", SIGHUP, nullptr}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Terminal, StopGivesTheTerminalBackAndContinueTakesItAgain) {
    // A stop needs a process group that a "shell" watches: the session
    // leader stays as that shell and puts the reader in the foreground.
    pid_t shell = start([this] {
        pid_t reader = fork();
        if (reader == 0) {
            setpgid(0, 0);
            while (tcgetpgrp(pty.slave) != getpgrp()) usleep(1000);
            return read_keys(1);
        }
        setpgid(reader, reader);
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(pty.slave, reader);
        report("reader " + std::to_string(reader));
        return wait_child(reader, 20000);
    });
    std::string first;
    ASSERT_TRUE(wait_until([&] {
        first += read_available(report_read, 0);
        return first.find('\n') != std::string::npos;
    }));
    pid_t reader = std::stoi(first.substr(7));
    ASSERT_TRUE(pty.waits_for_a_key());
    pty.type("\x1a"); // Ctrl-Z
    auto stopped = [&] {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", reader);
        FILE *f = std::fopen(path, "r");
        if (!f) return false;
        int pid = 0;
        char name[64], state = 0;
        int n = std::fscanf(f, "%d %63s %c", &pid, name, &state);
        std::fclose(f);
        return n == 3 && state == 'T';
    };
    ASSERT_TRUE(wait_until(stopped)) << "Ctrl-Z stops the reader";
    expect_restored();
    kill(reader, SIGCONT);
    ASSERT_TRUE(pty.waits_for_a_key()) << "the key read goes on in key mode";
    pty.type("5");
    EXPECT_EQ(drain(report_read), "53\n");
    EXPECT_EQ(wait_child(shell), 0);
    expect_restored();
}

TEST_F(Terminal, HungUpTerminalEndsWithStatusOne) {
    // SIGHUP ignored, as under nohup: the read meets the hang-up itself.
    pid_t pid = start([] {
        signal(SIGHUP, SIG_IGN);
        return read_keys(1);
    });
    ASSERT_TRUE(pty.waits_for_a_key());
    pty.close_master();
    EXPECT_EQ(wait_child(pid), 1);
    EXPECT_EQ(drain(out_fd), "\nError, no se puede leer la consola\n");
    EXPECT_EQ(drain(report_read), "hook\n") << "the end hooks ran, no key was reported";
}

TEST_F(Terminal, NoConsoleAtAllEndsWithStatusOne) {
    pid_t pid = start([] { return read_keys(1); }, /*ctty=*/false);
    EXPECT_EQ(wait_child(pid), 1);
    EXPECT_EQ(drain(out_fd), "\nError, no se puede leer la consola\n");
}

} // namespace
