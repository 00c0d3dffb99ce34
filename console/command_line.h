#pragma once
#include <string>
#include <vector>

// The host-side options; none of them changes a menu, a prompt or a message.
struct CommandLine {
    std::string cable = "parport";
    bool cable_given = false; // --cable on the command line
    std::string trace; // VCD file of the cable lines; empty: no trace
    bool help = false;
    bool version = false;
    bool quiet = false; // commands for scripts: no progress line
    std::string log;    // commands for scripts: a JSON line per job appended here; empty: none
    bool json = false;  // commands for scripts: the results as one JSON object on standard output
    // A command for scripts and its own arguments; empty: the menu.
    std::string command;
    std::vector<std::string> command_args;
};

// Parses argv; on a usage error returns false with a one-line message.
bool parse_command_line(int argc, char **argv, CommandLine *out, std::string *error);

extern const char USAGE_TEXT[];
extern const char HELP_TEXT[];
