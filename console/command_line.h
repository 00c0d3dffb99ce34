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
    bool list_cables = false; // --list-cables: the cables, one per line
    bool list_layouts = false; // --list-layouts: the ftdi cable's board layouts
    bool list_parts = false;   // --list-parts: the simulated receiver's flash parts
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
// --help's text, its cables' lines from the cable table.
std::string help_text();
