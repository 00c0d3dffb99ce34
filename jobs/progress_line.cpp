#include "jobs/progress_line.h"

#include <cstdio>

#include "cable/cable.h"
#include "host/clock.h"
#include "host/is_terminal.h"
#include "prompt/script_print.h"

namespace {

struct Progress {
    const char *job = "";
    uint64_t total = 0;
    bool quiet = true;
    bool terminal = false;
    bool drawn = false;     // a redrawn line stands unfinished on the terminal
    uint32_t start_ms = 0;
    uint32_t last_draw_ms = 0;
    uint64_t done = 0; // as last reported
};

Progress progress;

constexpr uint32_t REDRAW_MS = 200;
// The least sample a remaining time is worked out from.
constexpr uint64_t ESTIMATE_SHARE = 20; // a twentieth of the job
constexpr uint32_t ESTIMATE_MS = 1000;

void print_line(int sector, uint64_t done, const char *end) {
    uint32_t elapsed = clock_ms() - progress.start_ms;
    uint64_t rate = elapsed > 0 ? done * 1000 / elapsed : 0;
    print_error("%s%s: bloque %2d %3u%% %7llu palabras/s  %s transcurrido  %s restante%s%s",
                progress.terminal ? "\r" : "", progress.job, sector, progress_percent(done, progress.total),
                static_cast<unsigned long long>(rate), progress_duration(elapsed / 1000).c_str(),
                progress_remaining(done, progress.total, elapsed).c_str(),
                cable_times_simulated ? " (simulado)" : "", end);
}

} // namespace

unsigned progress_percent(uint64_t done, uint64_t total) {
    if (total == 0 || done >= total) return 100;
    return static_cast<unsigned>(done * 100 / total);
}

std::string progress_duration(uint64_t seconds) {
    char text[32];
    const unsigned long long s = seconds;
    if (s < 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
    return text;
}

std::string progress_remaining(uint64_t done, uint64_t total, uint32_t elapsed_ms) {
    if (done >= total) return progress_duration(0);
    if (done * ESTIMATE_SHARE < total || elapsed_ms < ESTIMATE_MS) return "--:--";
    const uint64_t left = total - done;
    // Rounded up: a job never says 0:00 while words remain. In
    // milliseconds, so that no rate rounded down to whole words per second
    // inflates the estimate.
    return progress_duration((left * elapsed_ms + done * 1000 - 1) / (done * 1000));
}

void progress_begin(const char *job, uint64_t total_words, bool quiet) {
    progress = Progress{};
    progress.job = job;
    progress.total = total_words;
    progress.quiet = quiet;
    progress.terminal = stderr_is_terminal();
    progress.start_ms = progress.last_draw_ms = clock_ms();
}

void progress_add_words(int64_t words) {
    if (words < 0 && static_cast<uint64_t>(-words) > progress.total)
        progress.total = 0;
    else
        progress.total += static_cast<uint64_t>(words);
}

uint64_t progress_total_words() { return progress.total; }
uint64_t progress_done_words() { return progress.done; }

void progress_update(int sector, uint64_t done) {
    progress.done = done;
    if (progress.quiet || !progress.terminal) return;
    uint32_t now = clock_ms();
    if (progress.drawn && now - progress.last_draw_ms < REDRAW_MS) return;
    progress.last_draw_ms = now;
    progress.drawn = true;
    print_line(sector, done, "  ");
}

void progress_sector_done(int sector, uint64_t done) {
    progress.done = done;
    if (progress.quiet) return;
    progress.drawn = progress.terminal;
    progress.last_draw_ms = clock_ms();
    print_line(sector, done, progress.terminal ? "  " : "\n");
}

void progress_end() {
    if (progress.drawn) print_error("\n");
    progress.drawn = false;
}
