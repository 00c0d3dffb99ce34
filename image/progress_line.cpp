/*
 * Shows how far a job has come, from one shared record that progress_begin resets and the other
 * calls read and update. Updates redraw a terminal line at most once per REDRAW_MS, while a
 * finished sector is printed at once, to a log too. progress_end comes last, since a redrawn line
 * carries no newline of its own.
 */
#include "image/progress_line.h"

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
};

Progress progress;

constexpr uint32_t REDRAW_MS = 200;

void print_line(int sector, uint64_t done, const char *end) {
    uint32_t elapsed = clock_ms() - progress.start_ms;
    uint64_t rate = elapsed > 0 ? done * 1000 / elapsed : 0;
    // A done count past the total gives 0 here instead of wrapping.
    uint64_t left = progress.total > done ? progress.total - done : 0;
    // Rounded up: 601 words left at 200 per second show 4 s. A rate of 0 shows 0 s.
    uint64_t remaining_s = rate > 0 ? (left + rate - 1) / rate : 0;
    unsigned percent = progress.total > 0 ? static_cast<unsigned>(done * 100 / progress.total) : 100;
    print_error("%s%s: sector %2d %3u%% %7llu palabras/s  %u:%02u transcurrido  %llu:%02llu restante%s%s",
                progress.terminal ? "\r" : "", progress.job, sector, percent,
                static_cast<unsigned long long>(rate), elapsed / 60000, elapsed / 1000 % 60,
                static_cast<unsigned long long>(remaining_s / 60), static_cast<unsigned long long>(remaining_s % 60),
                cable_times_simulated ? " (simulado)" : "", end);
}

} // namespace

void progress_begin(const char *job, uint64_t total_words, bool quiet) {
    progress = Progress{};
    // Only the pointer is kept, so the text must stay valid until the job's last line.
    progress.job = job;
    progress.total = total_words;
    progress.quiet = quiet;
    progress.terminal = stderr_is_terminal();
    progress.start_ms = progress.last_draw_ms = clock_ms();
}

void progress_update(int sector, uint64_t done) {
    if (progress.quiet || !progress.terminal) return;
    uint32_t now = clock_ms();
    // The first update draws at once, and the unsigned difference holds when the clock wraps.
    if (progress.drawn && now - progress.last_draw_ms < REDRAW_MS) return;
    progress.last_draw_ms = now;
    progress.drawn = true;
    print_line(sector, done, "  ");
}

void progress_sector_done(int sector, uint64_t done) {
    if (progress.quiet) return;
    progress.drawn = progress.terminal;
    progress.last_draw_ms = clock_ms();
    print_line(sector, done, progress.terminal ? "  " : "\n");
}

void progress_end() {
    if (progress.drawn) print_error("\n");
    progress.drawn = false;
}
