#include "host/signal_hold.h"

#include <csignal>

namespace {

thread_local sigset_t mask_before;
thread_local int depth = 0; // signal masks are per thread

} // namespace

void hold_ending_signals() {
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    if (depth++ == 0) mask_before = old;
}

void release_ending_signals() {
    if (depth == 0) return;
    if (--depth == 0) sigprocmask(SIG_SETMASK, &mask_before, nullptr);
}
