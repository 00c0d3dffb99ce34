#pragma once
#include <string>

// The host-side options; none of them changes a menu, a prompt or a message.
struct CommandLine {
    std::string cable = "parport";
    std::string trace; // VCD file of the cable lines; empty: no trace
    bool help = false;
    bool version = false;
};

// Parses argv; on a usage error returns false with a one-line message.
bool parse_command_line(int argc, char **argv, CommandLine *out, std::string *error);

extern const char USAGE_TEXT[];
extern const char HELP_TEXT[];
