#include "cable/job_progress.h"

#include <algorithm>

namespace {

struct JobProgress {
    bool active = false;
    std::vector<int> chosen;
    std::vector<int> done;
    int touched = -1; // the block under way, -1 for none
    std::string continue_with;
    int kept_block = -1;
    std::string kept_file;
};

JobProgress progress;

std::string joined(const std::vector<int> &blocks, const char *between) {
    std::string text;
    for (size_t i = 0; i < blocks.size(); ++i) text += (i == 0 ? "" : between) + std::to_string(blocks[i]);
    return text;
}

} // namespace

void job_progress_begin(const std::vector<int> &chosen, const char *continue_with) {
    progress = JobProgress{true, chosen, {}, -1, continue_with, -1, {}};
}

void job_progress_block_touched(int n) {
    if (progress.active) progress.touched = n;
}

void job_progress_block_done(int n) {
    if (!progress.active) return;
    progress.done.push_back(n);
    if (progress.touched == n) progress.touched = -1;
}

void job_progress_kept_words(int n, const std::string &path) {
    if (!progress.active) return;
    progress.kept_block = path.empty() ? -1 : n;
    progress.kept_file = path;
}

void job_progress_end() { progress = JobProgress{}; }

bool job_progress_active() { return progress.active; }

std::string job_progress_account() {
    if (!progress.active) return "";
    std::string text = "; bloques terminados: " + (progress.done.empty() ? "ninguno" : joined(progress.done, ", "));
    if (progress.touched >= 0) text += "; bloque " + std::to_string(progress.touched) + " a medias";
    std::vector<int> rest;
    for (int n : progress.chosen)
        if (std::find(progress.done.begin(), progress.done.end(), n) == progress.done.end()) rest.push_back(n);
    if (!rest.empty()) text += "; para seguir: " + progress.continue_with + joined(rest, ",");
    if (!progress.kept_file.empty())
        text += "; palabras del bloque " + std::to_string(progress.kept_block) + " guardadas en " + progress.kept_file;
    return text;
}
