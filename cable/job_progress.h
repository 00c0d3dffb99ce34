#pragma once
#include <string>
#include <vector>

// Where a job that changes the flash stands: the blocks it was given, those
// finished, the one whose erase has started and is not finished. Set by the
// jobs as they go, read by whatever ends them early (a cable that is gone,
// an ending signal), so that the one line that ends them says what the flash
// holds and how to go on. Inactive outside such a job.

// continue_with starts the continuation ("--blocks ", "erase "); the rest
// of the blocks follows it, separated by commas.
void job_progress_begin(const std::vector<int> &chosen, const char *continue_with);
// The block's erase starts: from here on it is half done.
void job_progress_block_touched(int n);
void job_progress_block_done(int n);
void job_progress_end();
// The words block n keeps are saved in file from before its erase until it
// verifies (path empty: no such file any more).
void job_progress_kept_words(int n, const std::string &path);
bool job_progress_active();

// "; bloques terminados: 1, 2; bloque 3 a medias; para seguir: --blocks 3,4"
// ("ninguno" when none is finished, no half-done part when no block is
// under way, no continuation when nothing is left), then
// "; palabras del bloque 3 guardadas en FILE" while such a file is kept;
// "" when inactive.
std::string job_progress_account();

// Ends the job's progress however the job returns.
struct JobProgressScope {
    JobProgressScope(const std::vector<int> &chosen, const char *continue_with) {
        job_progress_begin(chosen, continue_with);
    }
    ~JobProgressScope() { job_progress_end(); }
    JobProgressScope(const JobProgressScope &) = delete;
    JobProgressScope &operator=(const JobProgressScope &) = delete;
};
