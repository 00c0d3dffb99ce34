#include "host/program_end.h"

#include <csignal>
#include <cstdlib>

#include "host/signal_hold.h"

namespace {

struct HookSlot {
    EndHook hook;
    void *ctx;
};

constexpr int MAX_HOOKS = 16;
HookSlot hooks[MAX_HOOKS];
int hook_count = 0;
volatile std::sig_atomic_t hook_failed = 0;
int hooks_running = 0; // nested runs: an ending inside a hook

[[noreturn]] void default_exit(int status) { std::exit(status); }

} // namespace

void (*program_exit)(int status) = default_exit;

void at_program_end(EndHook hook, void *ctx) {
    if (hook_count < MAX_HOOKS) hooks[hook_count++] = HookSlot{hook, ctx};
}

void remove_program_end_hook(EndHook hook, void *ctx) {
    for (int i = 0; i < hook_count; ++i) {
        if (hooks[i].hook == hook && hooks[i].ctx == ctx) {
            for (int j = i + 1; j < hook_count; ++j) hooks[j - 1] = hooks[j];
            --hook_count;
            return;
        }
    }
}

void run_program_end_hooks() {
    // Every signal waits until the hooks are done: an ending signal's handler
    // would run only the hooks still listed and leave, cutting short the one
    // under way (a flash write-back leaving its temporary file, a trace half
    // written). A fault in a hook still kills at once (the kernel does not
    // hold back a signal the fault itself raised).
    EndingSignalsHeld held;
    ++hooks_running;
    // Take each hook off the list before it runs, so that an ending inside a
    // hook never runs it twice.
    while (hook_count > 0) {
        HookSlot slot = hooks[--hook_count];
        slot.hook(slot.ctx);
    }
    --hooks_running;
}

void report_end_hook_failure() { hook_failed = 1; }
bool program_end_under_way() { return hooks_running > 0; }

void end_program(int status) {
    run_program_end_hooks();
    if (hook_failed && status == EXIT_STATUS_OK) status = EXIT_STATUS_FAILURE;
    program_exit(status);
    std::_Exit(status); // program_exit must not return
}
