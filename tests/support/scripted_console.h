#pragma once
#include <string>

// A console for tests and fuzzing: one stream of input bytes, as a terminal
// would deliver them (keys and typed lines alike), and the output collected
// in a string. When the input runs out the keyboard reports its end; a
// timed wait for a key with nothing left reports a timeout first.
struct ScriptedConsole {
    std::string input;
    size_t position = 0;
    std::string output;
    int key_reads = 0;  // read_key waits that found a byte
    int line_reads = 0; // bytes taken for typed lines
};

void install_scripted_console(ScriptedConsole &script);
