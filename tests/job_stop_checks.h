#pragma once
// What every early end of a job leaves, checked alike for each cause: its
// one line on standard error and its one line in the --log file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/file_text.h"
#include "tests/temp_dir.h"

namespace job_stop_checks {

// The log holds one line for the job, with its status and the blocks done
// ("1, 2" as the stop line names them, "ninguno" for none).
inline void expect_log_line(const std::string &log, const std::string &blocks_done, int status) {
    const std::string text = read_file(log);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    std::string json = blocks_done == "ninguno" ? "" : blocks_done;
    json.erase(std::remove(json.begin(), json.end(), ' '), json.end());
    EXPECT_NE(text.find("\"blocks_done\":[" + json + "],\"status\":" + std::to_string(status) + ","),
              std::string::npos)
        << text;
}

} // namespace job_stop_checks
