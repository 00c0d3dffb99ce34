#pragma once
// The flashbox command lines that README.md shows, found by one rule and
// turned into shell lines that run on the simulated receiver.
//
// An example is a line of an indented code block (four spaces) where the
// word `flashbox` or `./build/flashbox` starts a command: at the line's
// start, after `if`, after a `|`. Lines ending in `\` go on on the next
// line. Left out: build lines (the line begins with `cmake`), lines that
// set the environment first (the emulated FT2232H's, run by its own tests),
// and synopses, whose flashbox arguments show a `[` (a form, no command).
//
// To run one, each flashbox command gets the built binary for its program
// word and the simulated receiver for its cable: `--cable sim:...` stays as
// written (its file in the folder the example runs in), any other
// `--cable X` (openocd, remote:, ftdi) becomes `--cable sim:flash.bin`, and
// a command without `--cable` gets `--cable sim:flash.bin` after the
// program word, as the scripting examples go on from the first one's
// cable. A `#` word and what follows it (the README's notes) is dropped.
// Nothing else changes: file names are those of the README, made in the
// folder beforehand.
#include <string>
#include <vector>

struct ReadmeExample {
    int line = 0;     // where it starts in the file, from 1
    std::string text; // as written, continuation lines joined by one blank
};

std::vector<ReadmeExample> readme_examples(const std::string &markdown);

struct RunnableExample {
    std::string shell; // the line for `bash -c`
    bool menu = false; // a flashbox command with no job: it starts the menu
};

RunnableExample runnable_example(const std::string &text, const std::string &binary);
