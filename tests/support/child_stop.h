#pragma once
// Waiting for a child process with a bound, and stopping one: a signal, a
// bounded wait, then SIGKILL. Statuses here are those of a shell: the exit
// code, or 128 + N for a death by signal N.
#include <sys/types.h>

// The status a waitpid result stands for; -1 for neither an exit nor a death.
int exit_status_of(int raw);

// waitpid with a bound of timeout_ms: the exit status, -1 when waitpid
// fails, -2 while the child still runs at the bound.
int wait_bounded(pid_t pid, int timeout_ms);

// Sends sig and waits up to timeout_ms for the end; a child still running
// then is killed and reaped. The exit status, or -1 when it had to be killed.
int stop_child(pid_t pid, int sig, int timeout_ms = 10000);

// The same for a child that leads a session of its own (setsid): sig goes
// to every process of it, since a build leaves compilers behind.
int stop_session(pid_t leader, int sig, int timeout_ms = 10000);

// Waits up to timeout_ms; a child still running then is killed and reaped.
// The exit status, or -1 when it had to be killed.
int wait_or_kill(pid_t pid, int timeout_ms);
