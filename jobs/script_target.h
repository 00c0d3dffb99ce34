#pragma once
#include <cstdint>
#include <string>

#include "flash/flash_query.h"

// The start of every job for scripts: the TRST pulse, a TAP reset, the
// identification (an L64108 or nothing happens), EXTEST with the flash in
// read mode, and the flash's own CFI and identification answers, which must
// describe a part the tool can serve (script_geometry then holds it).
// Returns 0, or the exit status after a one-line message on standard error.
// Ending signals are deferred from here on: a job asks stop_requested at
// its safe points.
int start_script_target(FlashInfo *info);

// Its two steps, for a job that reports each answer as it comes (info):
// the TRST pulse, TAP reset and IDCODE read (recorded for the job's
// record), with ending signals deferred from then on; then EXTEST, the
// flash in read mode and its CFI and identification answers (recorded).
uint32_t identify_script_target();
void query_script_target(FlashInfo *info);

// The first steps of each, for a job that reads the identification its own
// way (diagnose, which also watches TDI): ending signals deferred, the TRST
// pulse and the TAP reset; then the identification kept in the job's record.
void begin_job();
void record_idcode(uint32_t id);

// The flash of the job that runs, as its CFI query describes it.
extern FlashRecord script_geometry;

// False, after a one-line message saying why, for a part the jobs cannot
// serve: no CFI answer (its autoselect codes named), more than 16 MiB, no
// 16-bit interface, an unknown command set, regions that do not add up.
bool refuse_geometry(const FlashInfo &info);

// The job's bounds from the flash's CFI: the maximum erase time (ms) and the
// typical and maximum word program times (us).
uint32_t erase_bound_ms(const FlashInfo &info);
uint32_t word_typical_us(const FlashInfo &info);
uint32_t word_max_us(const FlashInfo &info);

// An ending signal arrived; the job must stop at this word boundary.
bool stop_requested();

// Leaves unlock bypass, resets the flash to read mode, says which blocks
// are done and returns 128 + N for the signal that arrived.
int stop_for_signal(const std::string &sectors_done);

// The same stop, with its own account of what was done instead of the
// blocks, printed right after the signal's number ("; la copia ...").
int stop_for_signal_saying(const std::string &account);

// Erases block n for a job and polls it to its end, bounded by the CFI's
// maximum erase time. A stop that came before (start-up, a backup, the
// last verify run of the block before) leaves the block as it is; one
// that comes during the erase is answered when it ends or its bound runs
// out, naming the block. Returns 0 when the block is erased, else the
// exit status after its message (1 for an erase that never ends or the
// AMD time limit, 3 for an Intel status error, 128 + N for a signal).
// EraseStop::hold leaves a stop that came during the erase for the caller
// (a block whose kept words must be written back first).
enum class EraseStop { answer, hold };
int erase_for_job(uint32_t n, const FlashInfo &info, const std::string &blocks_done,
                  EraseStop after = EraseStop::answer);

// "3, 4, 5" for the blocks first..last, "ninguno" when last < first.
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
