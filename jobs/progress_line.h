#pragma once
#include <cstdint>
#include <string>

// The progress of a job on standard error: on a terminal one line redrawn
// in place (job, sector, percent, words per second, elapsed and remaining
// time); otherwise one line per finished sector, for a log; with quiet none.
// Times come from the tool's clock; on a cable whose flash runs on simulated
// time (the simulated receiver's virtual time) the line says "(simulado)".
void progress_begin(const char *job, uint64_t total_words, bool quiet);

// A job that finds more (or fewer) words to do than it planned at the
// start (the words a partly covered block keeps, a word programmed again)
// says so, so that the percent stays true.
void progress_add_words(int64_t words);

// done words of the whole job so far, now in sector n.
void progress_update(int sector, uint64_t done);

// Sector n is finished (done words of the whole job so far).
void progress_sector_done(int sector, uint64_t done);

// Ends the redrawn line, so that what follows starts on a line of its own.
void progress_end();

// The words the current (or last) job counts in all, and the done count it
// last reported: equal when a job that ended well counted its work right.
uint64_t progress_total_words();
uint64_t progress_done_words();

// The parts of the line.
// Whole percent of done in total, never above 100.
unsigned progress_percent(uint64_t done, uint64_t total);
// "M:SS" under an hour, "H:MM:SS" from an hour on.
std::string progress_duration(uint64_t seconds);
// The time left at the rate so far, or "--:--" while the sample is too small
// to say: less than a twentieth of the job done, or less than a second
// passed (the first words after an erase would promise days).
std::string progress_remaining(uint64_t done, uint64_t total, uint32_t elapsed_ms);
