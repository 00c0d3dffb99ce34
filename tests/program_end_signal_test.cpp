// An ending signal that arrives while the program is already ending (the
// hooks under way after menu key "0" or a fatal stop) must not cut a hook
// short: the simulated flash write-back would leave its temporary file and
// skip the rename. The hooks all finish, then the signal ends the program
// with its status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "host/program_end.h"
#include "host/signals.h"

namespace {

int out_fd = -1;

void say(const char *text) {
    ssize_t ignored = write(out_fd, text, 1);
    (void)ignored;
}

void older_hook(void *) { say("1"); }

// A SIGTERM in the middle of this hook's work.
void interrupted_hook(void *) {
    raise(SIGTERM);
    say("2");
}

[[noreturn]] void leave(int status) { _exit(status); }

TEST(EndingSignalDuringTheEnd, WaitsUntilEveryHookHasFinished) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipe_fds[0]);
        out_fd = pipe_fds[1];
        program_exit = leave;
        install_signal_handlers();
        at_program_end(older_hook, nullptr);
        at_program_end(interrupted_hook, nullptr);
        end_program(EXIT_STATUS_OK);
    }
    close(pipe_fds[1]);
    std::string seen;
    char c;
    while (read(pipe_fds[0], &c, 1) == 1) seen += c;
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(seen, "21") << "the interrupted hook finishes, then the older one runs";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << "the signal still decides the status";
}

} // namespace
