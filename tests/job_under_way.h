#pragma once
// The flashbox binary running a job in the background, its standard output
// and error on one pipe, for the tests that end a job while it runs: they
// wait for a progress line naming a block, stop what serves the job, and
// read how it ended.
#include <string>
#include <sys/types.h>
#include <vector>

class JobUnderWay {
  public:
    explicit JobUnderWay(const std::vector<std::string> &args);
    ~JobUnderWay();
    JobUnderWay(const JobUnderWay &) = delete;
    JobUnderWay &operator=(const JobUnderWay &) = delete;

    pid_t pid() const { return pid_; }
    // Waits (up to four minutes) until the job's output holds text followed
    // by a newline; false when the job ended or the time ran out first.
    bool wait_for_line_with(const std::string &text);
    // Waits for the job's end: its exit status (see wait_child).
    int wait();
    // Everything the job printed so far (all of it after wait()).
    const std::string &output() const { return output_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string output_;
};

// The progress lines of a job for scripts: "programa: bloque  1 ..." per
// block done, in order; the blocks they name.
std::vector<int> blocks_in_progress_lines(const std::string &output, const std::string &job);

// The last line of output, without its newline.
std::string last_line(const std::string &output);

// What the stop line says after its cause, for a job given chosen blocks
// that finished the first done of them and had the next under way (its
// erase started) or, without half_done, not yet touched.
std::string stop_account(const std::vector<int> &chosen, size_t done, const std::string &continue_with,
                         bool half_done = true);

// "1, 2" or "ninguno", as the stop line and the log name them.
std::string block_names(const std::vector<int> &blocks);

// An image of three 64 KiB sectors from 0xBFC10000 (sectors 1 to 3 of the
// menu's flash, blocks 4 to 6 of a bottom-boot part), a few thousand words
// in each and the rest blank: each sector takes many round trips.
void write_three_sector_image(const std::string &path);
