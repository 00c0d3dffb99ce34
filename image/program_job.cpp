#include <algorithm>
#include <vector>

#include "bscan/bypass_program.h"
#include "bscan/flash_commands.h"
#include "bscan/flash_part.h"
#include "bscan/pipelined_read.h"
#include "bscan/sector_map.h"
#include "cable/failure_note.h"
#include "cable/tck.h"
#include "image/flash_compare.h"
#include "image/flash_to_file.h"
#include "image/job_blocks.h"
#include "image/job_checksum.h"
#include "image/job_record.h"
#include "image/program_plan.h"
#include "image/progress_line.h"
#include "image/script_jobs.h"
#include "image/script_target.h"
#include "jtag/scan.h"
#include "prompt/script_print.h"

namespace {

constexpr uint32_t SECTOR_WORDS = FLASH_PART.sector_words;
constexpr uint32_t SPOT_WORDS = 4; // the menu's check: four words at each end
// Counted within a block: the word-by-word loop renews the progress line at its first word and
// then at every 64th, while the count itself stays exact.
constexpr uint32_t PROGRESS_STEP = 64;

struct Run {
    const ProgramJob &job;
    const LoadedImage &image;
    FlashInfo info;
    std::vector<int> done_blocks; // finished, in order
    uint64_t done = 0;
    std::string unchanged; // sectors left alone by --skip-unchanged
};

// A block enters done_blocks only when it is complete, so the one that was being worked on is not
// named as finished.
int interrupted(Run &run) { return stop_for_signal(block_list_text(run.done_blocks)); }

// Programs the given words in unlock-bypass mode; false when a signal
// stopped it at a word boundary (still in bypass mode, for the caller's stop).
bool program_words(Run &run, int n, const std::vector<uint32_t> &words) {
    const uint32_t typical = word_typical_us(run.info);
    enter_unlock_bypass();
    for (size_t i = 0; i < words.size(); ++i) {
        if (stop_requested()) return false;
        program_word_in_bypass(words[i], planned_word(run.image, words[i]), typical);
        ++run.done;
        if (i % PROGRESS_STEP == 0) progress_update(n, run.done);
    }
    leave_unlock_bypass();
    return true;
}

void wait_word_max(const FlashInfo &info) {
    // Rounded up to whole milliseconds: 200 us wait 1 ms and 1001 us wait 2 ms, where a plain
    // division would turn 200 us into no wait at all.
    delay_ms(static_cast<int32_t>((word_max_us(info) + 999) / 1000));
}

// The verification of sector n by the chosen mode.
bool verify_sector(Run &run, int n, std::vector<WordDifference> *differences) {
    const SectorMap &row = SECTOR_MAP[n];
    if (run.job.verify == VerifyMode::full)
        return compare_with_flash(run.image, row.first_word, SECTOR_WORDS, differences, &run.done);
    if (run.job.verify == VerifyMode::spot)
        return compare_with_flash(run.image, row.first_word, SPOT_WORDS, differences, &run.done) &&
               compare_with_flash(run.image, row.last_word - SPOT_WORDS + 1, SPOT_WORDS, differences, &run.done);
    return true;
}

// Words that differ are programmed once more, after the longest time a word
// may take, and read again; returns the status of the sector.
int mend_sector(Run &run, int n, std::vector<WordDifference> *differences) {
    wait_word_max(run.info);
    std::vector<uint32_t> again;
    for (const WordDifference &d : *differences)
        if (word_needs_programming(d.expected)) again.push_back(d.word_address);
    if (!program_words(run, n, again)) return interrupted(run);
    wait_word_max(run.info);
    std::vector<WordDifference> still;
    for (const WordDifference &d : *differences) {
        uint16_t now = read_word_cycle(d.word_address);
        if (now != d.expected) still.push_back(WordDifference{d.word_address, d.expected, now});
    }
    if (still.empty()) return 0;
    progress_end();
    print_error("flashbox: el sector %d no guarda la imagen; los sectores siguientes no se han tocado:\n", n);
    uint32_t shown = static_cast<uint32_t>(std::min<size_t>(still.size(), DIFFERENCES_SHOWN));
    report_differences(still.data(), shown, still.size(), "imagen", false);
    return 3;
}

int program_sector(Run &run, int n) {
    const SectorMap &row = SECTOR_MAP[n];
    if (run.job.skip_unchanged) {
        std::vector<WordDifference> differences;
        if (!compare_with_flash(run.image, row.first_word, SECTOR_WORDS, &differences, &run.done))
            return interrupted(run);
        if (differences.empty()) {
            run.unchanged += (run.unchanged.empty() ? "" : ", ") + std::to_string(n);
            run.done += planned_writes(run.image, n) + (run.job.verify == VerifyMode::full ? SECTOR_WORDS : 0) +
                        (run.job.verify == VerifyMode::spot ? 2 * SPOT_WORDS : 0);
            return 0;
        }
    }
    int erased = erase_for_job(n, run.info, block_list_text(run.done_blocks));
    if (erased != 0) return erased;
    std::vector<uint32_t> words;
    for (uint32_t w = row.first_word; w <= row.last_word; ++w)
        if (word_needs_programming(planned_word(run.image, w))) words.push_back(w);
    if (!program_words(run, n, words)) return interrupted(run);
    std::vector<WordDifference> differences;
    if (!verify_sector(run, n, &differences)) return interrupted(run);
    return differences.empty() ? 0 : mend_sector(run, n, &differences);
}

} // namespace

int run_program_job(const ProgramJob &job) {
    LoadedImage image;
    std::string error;
    if (!load_script_image(job.image, &image, &error)) {
        print_error("%s\n", error.c_str());
        return 1;
    }
    std::vector<int> chosen;
    if (!choose_blocks(job.blocks, image, &chosen, &error)) {
        print_error("%s\n", error.c_str());
        return 2;
    }
    job_record.image = checksum_of_chosen(image, chosen);
    Run run{job, image, FlashInfo{}, {}, 0, {}};
    int status = start_script_target(&run.info);
    if (status != 0) return status;
    if (!job.backup.empty()) {
        status = read_flash_to_file(job.backup.c_str(), SECTOR_MAP[0].cpu_address,
                                    2 * (SECTOR_MAP[SECTOR_COUNT - 1].last_word + 1), job.image.raw, job.quiet, nullptr, true);
        if (status != 0) return status;
    }
    uint64_t total = 0;
    for (int n : chosen) {
        total += planned_writes(image, n);
        if (job.skip_unchanged) total += SECTOR_WORDS;
        if (job.verify == VerifyMode::full) total += SECTOR_WORDS;
        if (job.verify == VerifyMode::spot) total += 2 * SPOT_WORDS;
    }
    progress_begin("programa", total, job.quiet);
    // A cable that fails mid-job names the sectors that hold the image.
    set_cable_failure_note("sectores terminados: " + block_list_text(run.done_blocks));
    for (int n : chosen) {
        status = program_sector(run, n);
        if (status != 0) break;
        // Done means written: what a cable still holds queued goes out first.
        scan_flush();
        run.done_blocks.push_back(n);
        job_record.blocks_done.push_back(n);
        set_cable_failure_note("sectores terminados: " + block_list_text(run.done_blocks));
        progress_sector_done(n, run.done);
    }
    set_cable_failure_note("");
    if (status != 0) return status;
    progress_end();
    print_result("programado: %s en los sectores %s%s%s%s%s\n", job.image.file.c_str(),
                 block_list_text(chosen).c_str(), run.unchanged.empty() ? "" : " (sin cambios: ",
                 run.unchanged.c_str(), run.unchanged.empty() ? "" : ")",
                 job.verify == VerifyMode::full ? ", verificado" : "");
    print_checksum(job_record.image);
    return 0;
}
