/*
 * Starts the flashbox binary in a child process with its output on a pipe, and lets a test follow
 * that output while the job runs. Text read while waiting for a line is appended to output_, and
 * wait() adds the remainder before collecting the exit status, so later searches see the whole
 * output. The free functions parse such output, or build the stop text and the image that tests
 * use with it.
 */
#include "tests/job_under_way.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>

#include "tests/pty_support.h"
#include "tests/support/child_stop.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"

namespace {
constexpr int JOB_BOUND_MS = 240000;
} // namespace

JobUnderWay::JobUnderWay(const std::vector<std::string> &args) {
    pid_ = fork_in_session(nullptr, false, &out_, [&] {
        std::vector<std::string> all = {FLASHBOX_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails, since a successful one does not return; 127 is the
        // shell's status for a command not found.
        return 127;
    });
}

JobUnderWay::~JobUnderWay() {
    // A child already waited for is skipped, as its pid may belong to another process by then.
    if (status_ < 0 && pid_ > 0) stop_child(pid_, SIGKILL, JOB_BOUND_MS);
    if (out_ >= 0) close(out_);
}

bool JobUnderWay::wait_for_line_with(const std::string &text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(JOB_BOUND_MS);
    for (;;) {
        // The search covers everything read so far, so a line that arrived during an earlier wait
        // is found at once.
        size_t at = output_.find(text);
        if (at != std::string::npos && output_.find('\n', at) != std::string::npos) return true;
        // Recomputed on each pass, so a job that keeps printing other lines cannot stretch the
        // wait past the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return false;
        output_.append(buf, static_cast<size_t>(n));
    }
}

int JobUnderWay::wait() {
    if (status_ >= 0) return status_;
    // The pipe is emptied before the wait, because a child blocked on a full pipe would never
    // exit.
    output_ += drain(out_, JOB_BOUND_MS);
    status_ = wait_child(pid_, JOB_BOUND_MS);
    return status_;
}

std::vector<int> blocks_in_progress_lines(const std::string &output, const std::string &job) {
    std::vector<int> blocks;
    std::regex line(job + ": bloque +([0-9]+) [^\n]*\n");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
        blocks.push_back(std::stoi((*it)[1].str()));
    return blocks;
}

std::string last_line(const std::string &output) {
    std::string text = output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
}

std::string block_names(const std::vector<int> &blocks) {
    if (blocks.empty()) return "ninguno";
    std::string text;
    for (size_t i = 0; i < blocks.size(); ++i) text += (i ? ", " : "") + std::to_string(blocks[i]);
    return text;
}

std::string stop_account(const std::vector<int> &chosen, size_t done, const std::string &continue_with,
                         bool half_done) {
    // done must not exceed chosen.size(). With 4, 5, 6 chosen and one done, the text names 4 as
    // finished, 5 as half done, and goes on with 5,6.
    std::string text = "; bloques terminados: " + block_names({chosen.begin(), chosen.begin() + done});
    if (done == chosen.size()) return text;
    if (half_done) text += "; bloque " + std::to_string(chosen[done]) + " a medias";
    text += "; para seguir: " + continue_with;
    for (size_t i = done; i < chosen.size(); ++i) text += (i > done ? "," : "") + std::to_string(chosen[i]);
    return text;
}

void write_three_sector_image(const std::string &path) {
    constexpr uint32_t SECTOR_WORDS = 0x8000, WORDS_EACH = 3000;
    std::vector<uint16_t> words(3 * SECTOR_WORDS, 0xFFFF);
    // Sector s counts up from 0x1000 * (s + 1), so the last one ends at 0x3BB7: no value repeats
    // between sectors or equals the blank 0xFFFF.
    for (uint32_t s = 0; s < 3; ++s)
        for (uint32_t i = 0; i < WORDS_EACH; ++i) words[s * SECTOR_WORDS + i] = static_cast<uint16_t>(0x1000 * (s + 1) + i);
    write_bytes(path, test_images::image_bytes(0xBFC10000, 2 * 3 * SECTOR_WORDS, words));
}
