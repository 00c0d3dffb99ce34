#pragma once
// The cables flashbox knows, as one table (as the field's tools keep theirs:
// openFPGALoader's cable list, flashrom's programmer table): the name a
// --cable text starts with, the form it takes, what it reaches, and how it
// opens. open_cable picks the row; --help, --list-cables and the message
// for an unknown cable are written from the same rows.
#include <cstddef>
#include <string>

struct CableKind {
    const char *name;       // what a --cable text starts with ("ppdev")
    bool bare;              // the name alone is a whole cable text
    const char *separators; // what may follow the name ("" : nothing)
    const char *form;       // as --help writes it ("ppdev:DISPOSITIVO")
    const char *summary;    // one line: what it reaches (--list-cables)
    const char *details;    // --help's text after the form, unwrapped
    // rest: the text after the name, its separator included; 0 when the
    // cable is ready, else the exit status with one line in *error.
    int (*open)(const std::string &rest, std::string *error);
};

extern const CableKind CABLE_KINDS[];
extern const size_t CABLE_KIND_COUNT;

// The row whose name the text starts with, followed by the end (for a bare
// name) or one of its separators, with the text after the name in *rest;
// null for no row.
const CableKind *find_cable_kind(const std::string &text, std::string *rest);

// "parport, ppdev:, direct:, ..." : the names as a text starts with them.
std::string cable_names_text();

// --list-cables: one line per cable, its form and then its summary.
std::string cable_list_text();

// --help's lines for the cables: the form at two blanks, the details beside
// it from column 24 (under it when the form is too long), wrapped.
std::string cable_help_text();

// Opens the cable named on the command line and installs it as the port
// (and, for the simulated receiver, as the clocks). Returns 0 when the cable
// is ready; otherwise the exit status (1: cannot be opened, 2: the name is
// wrong) with a one-line message in *error.
int open_cable(const std::string &name, std::string *error);
