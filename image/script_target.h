#pragma once
#include <cstdint>
#include <string>

#include "bscan/flash_query.h"

// The start of every job for scripts: the TRST pulse, a TAP reset, the
// identification (an L64108 or nothing happens), EXTEST with the flash in
// read mode, and the flash's own autoselect and CFI answers, which must be
// this flash's (1 MiB in 16 sectors of 64 KB). Returns 0, or the exit
// status after a one-line message on standard error. Ending signals are
// deferred from here on: a job asks stop_requested at its safe points.
int start_script_target(FlashInfo *info);

// The job's bounds from the flash's CFI: the maximum erase time (ms) and the
// typical and maximum word program times (us).
uint32_t erase_bound_ms(const FlashInfo &info);
uint32_t word_typical_us(const FlashInfo &info);
uint32_t word_max_us(const FlashInfo &info);

// An ending signal arrived; the job must stop at this word boundary.
bool stop_requested();

// Leaves unlock bypass, resets the flash to read mode, says which sectors
// are done and returns 128 + N for the signal that arrived.
int stop_for_signal(const std::string &sectors_done);

// The same stop, with its own account of what was done instead of the
// sectors, printed right after the signal's number ("; la copia ...").
int stop_for_signal_saying(const std::string &account);

// Erases sector n for a job and polls it to its end, bounded by the CFI's
// maximum erase time. A stop that came before (start-up, a backup, the
// last verify run of the sector before) leaves the sector as it is; one
// that comes during the erase is answered when it ends or its bound runs
// out, naming the sector. Returns 0 when the sector is erased, else the
// exit status after its message (1 for an erase that never ends or fails,
// 128 + N for a signal).
int erase_for_job(int n, const FlashInfo &info, const std::string &sectors_done);

// "3, 4, 5" for the sectors first..last, "ninguno" when last < first.
std::string sector_list(int first, int last);

// One word that differs after a job, for the report.
struct WordDifference {
    uint32_t word_address;
    uint16_t expected;
    uint16_t read;
};

// Prints the first differences (CPU address, expected word, word read) and
// their count: on standard output as a result, else on standard error.
void report_differences(const WordDifference *first, uint32_t shown, uint64_t count, const char *expected_name,
                        bool as_result);

constexpr uint32_t DIFFERENCES_SHOWN = 8;
