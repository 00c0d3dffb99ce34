#pragma once
#include <cstdint>

// The progress of a job on standard error: on a terminal one line redrawn
// in place (job, sector, percent, words per second, elapsed and remaining
// time); otherwise one line per finished sector, for a log; with quiet none.
// Times come from the tool's clock; on a cable whose flash runs on simulated
// time (the simulated receiver's virtual time) the line says "(simulado)".
void progress_begin(const char *job, uint64_t total_words, bool quiet);

// done words of the whole job so far, now in sector n.
void progress_update(int sector, uint64_t done);

// Sector n is finished (done words of the whole job so far).
void progress_sector_done(int sector, uint64_t done);

// Ends the redrawn line, so that what follows starts on a line of its own.
void progress_end();
