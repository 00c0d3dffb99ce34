// What an ending signal says on standard error: the note in force when it
// came, after the end hooks have run, or nothing without one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/program_end.h"
#include "host/signals.h"

namespace {

// Each case forks a child whose standard error is a pipe, lets it set its notes and raise its
// signal, and compares what came through with the text expected. The hook writes a mark into the
// same pipe, so one string shows both that the hooks ran and that the note came after them. The
// parent reads to the end of the pipe first and only then collects the exit status.
void hook_says_so(void *) {
    ssize_t ignored = write(STDERR_FILENO, "[hooks]", 7);
    (void)ignored;
}

struct NoteCase {
    const char *name;
    std::vector<const char *> notes; // set in this order, nullptr takes the note away
    int signal;
    std::string said; // on standard error after the hooks' own word
};
void PrintTo(const NoteCase &c, std::ostream *os) { *os << c.name; }

// The case keeps only this string's c_str(), so it has to outlive the tests. It must also stay
// longer than SIGNAL_END_NOTE_SIZE - 1, or nothing would be cut.
const std::string LONG_NOTE(300, 'x');

class SignalEndNote : public ::testing::TestWithParam<NoteCase> {};

TEST_P(SignalEndNote, SaysTheNoteInForceAfterTheHooks) {
    const NoteCase &c = GetParam();
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipe_fds[0]);
        dup2(pipe_fds[1], STDERR_FILENO);
        close(pipe_fds[1]);
        install_signal_handlers();
        at_program_end(hook_says_so, nullptr);
        for (const char *note : c.notes) set_signal_end_note(note);
        raise(c.signal);
        // Reached only if the signal did not end the child: 99 then fails the status check, and
        // _exit keeps the child from running on into the parent's tests.
        _exit(99);
    }
    // While the parent holds a write end, read() never reports the end and the loop below would
    // hang.
    close(pipe_fds[1]);
    std::string seen;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The child has to exit by itself, not be killed by the signal: SIGINT, 2, gives status 130.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
    EXPECT_EQ(seen, "[hooks]" + c.said);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, SignalEndNote,
    ::testing::Values(
        NoteCase{"NoNote", {}, SIGINT, ""},
        NoteCase{"OneNote", {"; el sector 3 ha quedado a medio programar"}, SIGINT,
                 "flashbox: interrumpido por la senal 2; el sector 3 ha quedado a medio programar\n"},
        NoteCase{"TwoDigitSignal", {"; nota"}, SIGTERM, "flashbox: interrumpido por la senal 15; nota\n"},
        NoteCase{"RealTimeSignal", {"; nota"}, 40, "flashbox: interrumpido por la senal 40; nota\n"},
        NoteCase{"TakenAway", {"; el sector 3 ha quedado a medio programar", nullptr}, SIGINT, ""},
        NoteCase{"TakenAwayByAnEmptyNote", {"; nota", ""}, SIGINT, ""},
        // Each note replaces the one before, however many come.
        NoteCase{"TheLastOfTwo", {"; el sector 1", "; el sector 2"}, SIGINT, "flashbox: interrumpido por la senal 2; el sector 2\n"},
        NoteCase{"TheLastOfThree", {"; el sector 1", "; el sector 2", "; el sector 3"}, SIGINT,
                 "flashbox: interrumpido por la senal 2; el sector 3\n"},
        NoteCase{"SetAgainAfterTakenAway", {"; el sector 1", nullptr, "; el sector 4"}, SIGINT,
                 "flashbox: interrumpido por la senal 2; el sector 4\n"},
        NoteCase{"CutToItsRoom", {LONG_NOTE.c_str()}, SIGINT,
                 "flashbox: interrumpido por la senal 2" + LONG_NOTE.substr(0, SIGNAL_END_NOTE_SIZE - 1) + "\n"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
