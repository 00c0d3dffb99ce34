/*
 * Gives each fuzz input a clean scripted console and tool state, and turns program ends into
 * exceptions.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "console/tool_state.h"
#include "host/program_end.h"

namespace {
[[noreturn]] void throwing_exit(int status) { throw FuzzProgramEnded{status}; }
} // namespace

ScriptedConsole &fuzz_console(const uint8_t *data, size_t size) {
    static ScriptedConsole script;
    // The script is static, so a reference returned earlier now shows the new input.
    script = ScriptedConsole{};
    script.input.assign(reinterpret_cast<const char *>(data), size);
    install_scripted_console(script);
    program_exit = throwing_exit;
    reset_tool_state();
    return script;
}

void fuzz_fail(const char *what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}
