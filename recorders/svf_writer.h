#pragma once
// Serial Vector Format output: the statements of a JTAG job written as text
// that any SVF player runs at its adapter's own speed. Every scan starts and
// ends in Run-Test/Idle (ENDIR IDLE; ENDDR IDLE;). Hexadecimal fields are
// written most significant digit first; their least significant bit is the
// first bit shifted in, so bit k of a field is the bit that travels k-th.
//
// A regular file (or a name still free) grows under a temporary name beside
// the one asked for and takes that name only in svf_finish, when every
// statement is written: a job cut short never leaves a file that a player
// would take for a whole one. A character device or a FIFO is written as it
// is, never replaced; a symbolic link leads to the file it names.
#include <cstdint>
#include <string>

// What the job costs a player, counted as the statements are written.
struct SvfTotals {
    uint64_t tck = 0;          // TCK cycles, each scan from and back to Run-Test/Idle
    double wait_seconds = 0;   // the sum of the RUNTEST minimum times
    uint64_t scans = 0;        // SIR and SDR statements
    uint64_t checked_scans = 0; // SDR statements with TDO and MASK
    uint64_t bytes = 0;        // size of the file
};

// Opens the output for path; false with one line in *error.
bool svf_begin(const std::string &path, std::string *error);

// "! text" (one comment line per line of text).
void svf_comment(const std::string &text);
// Statements written as they stand (TRST ON;, STATE RESET; ...); tck is the
// cycles they cost a player.
void svf_statement(const char *text, uint64_t tck);
void svf_sir(unsigned code, int length);
// tdi: one level per bit, the first shifted first. tdo and mask, when not
// null, are the levels the player must read where mask is 1.
void svf_sdr(const uint8_t *tdi, int length, const uint8_t *tdo, const uint8_t *mask);
// RUNTEST IDLE tck TCK [seconds SEC]: at least tck cycles in Run-Test/Idle
// and, when seconds > 0, at least that time.
void svf_runtest(uint64_t tck, double seconds);
// RUNTEST IDLE tck TCK, a wait counted for a known clock: seconds (what the
// cycles last at that clock) goes into the totals' waits, no SEC into the
// file (a player sleeps and flushes its adapter at every SEC).
void svf_runtest_counted(uint64_t tck, double seconds);

// The statements' text, each line with its newline, for a cable that
// writes its own SVF (the openocd: cable's chunks).
std::string svf_sir_text(unsigned code, int length);
std::string svf_sdr_text(const uint8_t *tdi, int length, const uint8_t *tdo, const uint8_t *mask);
std::string svf_runtest_text(uint64_t tck);

// Closes the file and gives it its name. False with one line in *error when
// anything could not be written (a temporary file is then removed).
bool svf_finish(std::string *error);
// Closes the output, leaving the name as it was (a job that failed).
void svf_abandon();

const SvfTotals &svf_totals();

// A field as SVF writes it: ceil(length / 4) digits, upper case.
std::string svf_hex(const uint8_t *bits, int length);
