#include <algorithm>
#include <cstdio>
#include <vector>

#include "flash/block_commands.h"
#include "flash/flash_part.h"
#include "flash/pipelined_read.h"
#include "cable/job_progress.h"
#include "cable/tck.h"
#include "jobs/block_plan.h"
#include "jobs/flash_compare.h"
#include "jobs/flash_to_file.h"
#include "jobs/flash_trouble.h"
#include "jobs/image_job_start.h"
#include "jobs/job_blocks.h"
#include "jobs/job_checksum.h"
#include "jobs/job_record.h"
#include "jobs/job_result.h"
#include "jobs/kept_words.h"
#include "jobs/line_guard.h"
#include "jobs/progress_line.h"
#include "jobs/script_jobs.h"
#include "jobs/script_target.h"
#include "jtag/scan.h"
#include "prompt/script_print.h"

namespace {

constexpr uint32_t SPOT_WORDS = 4; // the menu's check: four words at each end
constexpr uint32_t PROGRESS_STEP = 64;
// Intel words programmed between two reads of the status register.
constexpr size_t INTEL_RUN_WORDS = 256;

struct Run {
    const ProgramJob &job;
    const LoadedImage &image;
    FlashInfo info;
    ProgramMethod method;
    std::vector<int> done_blocks; // finished, in order
    uint64_t done = 0;
    std::vector<int> unchanged; // blocks left alone by --skip-unchanged, in order
    bool try_bypass = false;    // the job's first word tells whether the part takes unlock bypass
    KeptWords kept;             // the words of the partly covered block under way
};

int interrupted(Run &run) { return stop_for_signal(block_list_text(run.done_blocks)); }

// The most words block n may need programmed: the image's words that are
// not FFFF and, for a partly covered block, every word it keeps (which of
// them read FFFF is known once it has been read). Counted high, the total
// only falls when the block is read, so the percent never goes back.
uint64_t words_to_write_at_most(const LoadedImage &image, const EraseBlock &block, int n) {
    const std::vector<uint16_t> none;
    const std::vector<uint16_t> planned = block_words(image, block, none);
    uint32_t first = 0, covered = 0;
    image_words_in_block(image, n, &first, &covered);
    return static_cast<uint64_t>(std::count_if(planned.begin(), planned.end(), word_to_write)) + block.words -
           covered;
}

// The words of one block that its plan writes, as one write-buffer page
// at a time or word by word. 0, 3 when the flash reports a failure (named),
// or 128 + N when a signal stopped it at a word boundary. A block that keeps
// words the image leaves is not stoppable: those words live only in memory
// until they are written back, so a stop waits for the block's end.
int program_words(Run &run, uint32_t n, const EraseBlock &block, const LoadedImage &planned,
                  const std::vector<uint32_t> &words, bool stoppable) {
    const uint32_t typical = word_typical_us(run.info), max = word_max_us(run.info);
    const FlashRecord &g = script_geometry;
    begin_programming(run.method);
    switch (run.method) {
    case ProgramMethod::write_buffer: {
        const uint32_t page_words = g.buffer_bytes / 2;
        const uint32_t buffer_max = g.buffer_max_us != 0 ? g.buffer_max_us : max * page_words;
        const uint32_t buffer_typical = g.buffer_typical_us != 0 ? g.buffer_typical_us : typical * page_words;
        std::vector<uint32_t> addresses;
        std::vector<uint16_t> data;
        for (size_t i = 0; i < words.size();) {
            if (stoppable && stop_requested()) return interrupted(run);
            addresses.clear();
            data.clear();
            const uint32_t page = words[i] / page_words;
            for (; i < words.size() && words[i] / page_words == page; ++i) {
                addresses.push_back(words[i]);
                data.push_back(planned_word(planned, words[i]));
            }
            const uint32_t count = static_cast<uint32_t>(addresses.size());
            FlashOutcome out = program_buffer(block, addresses.data(), data.data(), count, buffer_typical, buffer_max);
            if (out.end == FlashEnd::aborted) {
                progress_end();
                print_error("flashbox: la flash aborto la escritura por bufer en %08X (DQ1); se repite\n",
                            cpu_address_of(addresses[0]));
                out = program_buffer(block, addresses.data(), data.data(), count, buffer_typical, buffer_max);
            }
            if (out.end != FlashEnd::done) {
                end_programming(run.method);
                return report_program_trouble(out, n);
            }
            run.done += count;
            progress_update(static_cast<int>(n), run.done);
        }
        break;
    }
    case ProgramMethod::intel_word: {
        std::vector<uint16_t> data;
        for (size_t i = 0; i < words.size(); i += INTEL_RUN_WORDS) {
            if (stoppable && stop_requested()) return interrupted(run);
            const size_t count = std::min<size_t>(INTEL_RUN_WORDS, words.size() - i);
            data.clear();
            for (size_t k = 0; k < count; ++k) data.push_back(planned_word(planned, words[i + k]));
            FlashOutcome out =
                program_intel_run(&words[i], data.data(), static_cast<uint32_t>(count), typical, max);
            if (out.end != FlashEnd::done) {
                end_programming(run.method);
                return report_program_trouble(out, n);
            }
            run.done += count;
            progress_update(static_cast<int>(n), run.done);
        }
        break;
    }
    case ProgramMethod::unlock_bypass:
    case ProgramMethod::four_cycle:
        for (size_t i = 0; i < words.size(); ++i) {
            if (stoppable && stop_requested()) return interrupted(run);
            const uint16_t data = planned_word(planned, words[i]);
            FlashOutcome out = run.try_bypass ? program_word_trying_bypass(&run.method, words[i], data, typical, max)
                                              : program_word(run.method, words[i], data, typical, max);
            run.try_bypass = false;
            if (out.end != FlashEnd::done) {
                end_programming(run.method);
                return report_program_trouble(out, n);
            }
            ++run.done;
            if (i % PROGRESS_STEP == 0) progress_update(static_cast<int>(n), run.done);
        }
        break;
    }
    end_programming(run.method);
    return 0;
}

void wait_word_max(const FlashInfo &info) {
    delay_ms(static_cast<int32_t>((word_max_us(info) + 999) / 1000));
}

// The verification of a block by the chosen mode.
bool verify_block(Run &run, const EraseBlock &block, const LoadedImage &planned,
                  std::vector<WordDifference> *differences) {
    switch (run.job.verify) {
    case VerifyMode::full: return compare_with_flash(planned, block.first_word, block.words, differences, &run.done);
    case VerifyMode::spot: {
        const uint32_t spot = std::min(SPOT_WORDS, block.words);
        return compare_with_flash(planned, block.first_word, spot, differences, &run.done) &&
               compare_with_flash(planned, block.first_word + block.words - spot, spot, differences, &run.done);
    }
    case VerifyMode::none: return true;
    }
    return true;
}

uint64_t verify_words(VerifyMode mode, const EraseBlock &block) {
    switch (mode) {
    case VerifyMode::full: return block.words;
    case VerifyMode::spot: return 2 * std::min(SPOT_WORDS, block.words);
    case VerifyMode::none: return 0;
    }
    return 0;
}

// Words that differ are programmed once more, after the longest time a word
// may take, and read again; returns the status of the block.
int mend_block(Run &run, uint32_t n, const EraseBlock &block, const LoadedImage &planned,
               std::vector<WordDifference> *differences, bool stoppable) {
    wait_word_max(run.info);
    std::vector<uint32_t> again;
    for (const WordDifference &d : *differences)
        if (word_to_write(d.expected)) again.push_back(d.word_address);
    progress_add_words(static_cast<int64_t>(again.size()));
    int status = program_words(run, n, block, planned, again, stoppable);
    if (status != 0) return status;
    wait_word_max(run.info);
    std::vector<WordDifference> still;
    for (const WordDifference &d : *differences) {
        uint16_t now = read_word_cycle(d.word_address);
        if (now != d.expected) still.push_back(WordDifference{d.word_address, d.expected, now});
    }
    if (still.empty()) return 0;
    progress_end();
    print_error("flashbox: el bloque %u no guarda la imagen; los bloques siguientes no se han tocado:\n", n);
    uint32_t shown = static_cast<uint32_t>(std::min<size_t>(still.size(), DIFFERENCES_SHOWN));
    report_differences(still.data(), shown, still.size(), "imagen", false);
    return 3;
}

// Reads a block's words (a partly covered block keeps what the image does
// not say); false when a signal stopped it between two runs of reads.
bool read_block(Run &run, uint32_t n, const EraseBlock &block, std::vector<uint16_t> *words) {
    constexpr uint32_t CHUNK = 1024;
    words->resize(block.words);
    for (uint32_t at = 0; at < block.words; at += CHUNK) {
        if (stop_requested()) return false;
        const uint32_t count = std::min(CHUNK, block.words - at);
        read_words_pipelined(block.first_word + at, count, words->data() + at);
        run.done += count;
        progress_update(static_cast<int>(n), run.done);
    }
    return true;
}

int program_block(Run &run, uint32_t n) {
    const EraseBlock block = erase_block(script_geometry, n);
    std::vector<uint16_t> before;
    const bool partial = block_partly_covered(run.image, block);
    if (partial && !read_block(run, n, block, &before)) return interrupted(run);
    const LoadedImage planned{block.first_word, block_words(run.image, block, before)};
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < block.words; ++i)
        if (word_to_write(planned.words[i])) words.push_back(block.first_word + i);
    // The words the block keeps that are not FFFF are programmed back.
    if (partial)
        progress_add_words(static_cast<int64_t>(words.size()) -
                           static_cast<int64_t>(words_to_write_at_most(run.image, block, static_cast<int>(n))));

    if (run.job.skip_unchanged) {
        std::vector<WordDifference> differences;
        if (partial) {
            for (uint32_t i = 0; i < block.words; ++i)
                if (before[i] != planned.words[i])
                    differences.push_back(WordDifference{block.first_word + i, planned.words[i], before[i]});
        } else if (!compare_with_flash(planned, block.first_word, block.words, &differences, &run.done)) {
            return interrupted(run);
        }
        if (differences.empty()) {
            run.unchanged.push_back(static_cast<int>(n));
            run.done += words.size() + verify_words(run.job.verify, block);
            return 0;
        }
    }
    // Once a partly covered block is erased, the words it keeps are only
    // here and in their file: a stop waits until they are back in the flash.
    if (partial && !save_kept_words(run.job.image.file, n, block, before, &run.kept)) return 1;
    int erased = erase_for_job(n, run.info, block_list_text(run.done_blocks),
                               partial ? EraseStop::hold : EraseStop::answer);
    if (erased != 0) return erased;
    int status = program_words(run, n, block, planned, words, !partial);
    if (status != 0) return status;
    if (stop_requested()) return interrupted(run);
    std::vector<WordDifference> differences;
    if (!verify_block(run, block, planned, &differences)) return interrupted(run);
    status = differences.empty() ? 0 : mend_block(run, n, block, planned, &differences, !partial);
    if (status == 0 && partial) drop_kept_words(&run.kept);
    return status;
}

// What the job would do, the flash only read: the blocks it would erase and
// program and the words it would keep; --skip-unchanged compares as the job
// would. 0, or 128 + N after a signal.
int dry_run(Run &run, const std::vector<int> &chosen) {
    std::vector<int> erase, program, unchanged;
    nlohmann::ordered_json kept = nlohmann::ordered_json::array();
    std::string kept_lines;
    uint64_t total = 0;
    if (run.job.skip_unchanged)
        for (int c : chosen) total += 2 * uint64_t{erase_block(script_geometry, static_cast<uint32_t>(c)).words};
    progress_begin("ensayo", total, run.job.quiet);
    for (int c : chosen) {
        const EraseBlock block = erase_block(script_geometry, static_cast<uint32_t>(c));
        const bool partial = block_partly_covered(run.image, block);
        std::vector<uint16_t> before;
        if (run.job.skip_unchanged) {
            if (partial && !read_block(run, static_cast<uint32_t>(c), block, &before)) return interrupted(run);
            const LoadedImage planned{block.first_word, block_words(run.image, block, before)};
            std::vector<WordDifference> differences;
            if (!compare_with_flash(planned, block.first_word, block.words, &differences, &run.done))
                return interrupted(run);
            if (differences.empty()) {
                unchanged.push_back(c);
                continue;
            }
        }
        erase.push_back(c);
        uint32_t first = 0, covered = 0;
        image_words_in_block(run.image, c, &first, &covered);
        const uint16_t *words = run.image.words.data() + (first - run.image.start_word);
        if (partial || std::any_of(words, words + covered, word_to_write)) program.push_back(c);
        if (!partial) continue;
        const uint32_t left = block.words - covered;
        kept.push_back({{"block", c}, {"words", left}});
        char line[96];
        std::snprintf(line, sizeof line, "guardaria: bloque %d, %u palabras que la imagen no cubre\n", c, left);
        kept_lines += line;
    }
    progress_end();
    print_result("ensayo: no se ha borrado ni programado nada\n");
    print_result("borraria: bloques %s\n", block_list_text(erase).c_str());
    print_result("programaria: bloques %s\n", block_list_text(program).c_str());
    if (!unchanged.empty()) print_result("sin cambios: bloques %s\n", block_list_text(unchanged).c_str());
    print_result("%s", kept_lines.c_str());
    nlohmann::ordered_json &out = job_result();
    out["dry_run"] = true;
    out["would_erase"] = json_blocks(erase);
    out["would_program"] = json_blocks(program);
    out["unchanged"] = json_blocks(unchanged);
    out["would_keep"] = kept;
    print_checksum(job_record.image);
    return 0;
}

} // namespace

int run_program_job(const ProgramJob &job) {
    LoadedImage image;
    FlashInfo info{};
    std::vector<int> chosen;
    int status = start_image_job(job.image, job.blocks, &image, &info, &chosen);
    if (status != 0) return status;
    Run run{job, image, info, program_method(script_geometry), {}, 0, {}, false, {}};
    nlohmann::ordered_json &out = job_result();
    out["file"] = job.image.file;
    out["address"] = json_hex(FLASH_PART.cpu_base + 2 * image.start_word);
    out["words"] = image.words.size();
    out["blocks"] = json_blocks(chosen);
    run.try_bypass = script_geometry.bypass_source == FactSource::probe && run.method == ProgramMethod::unlock_bypass;
    // A job ended early (a cable that fails, a signal) names the sectors
    // that hold the image and those still to do.
    JobProgressScope progress(chosen, "--blocks ");
    status = check_lines_before_erase(chosen, job.force_lines);
    if (status != 0) return status;
    // A dry run goes as far as the lines' check, which only reads.
    if (job.dry_run) return dry_run(run, chosen);
    if (!job.backup.empty()) {
        JobChecksum backup;
        status = read_flash_to_file(job.backup.c_str(), FLASH_PART.cpu_base, script_geometry.size_bytes,
                                    job.image.raw, job.quiet, &backup, true);
        if (status != 0) {
            drop_checksum(&backup);
            return status;
        }
        finish_checksum(&backup);
        job_record.backup = backup;
        out["backup"] = {{"file", job.backup}, {"crc32", backup.crc_hex},
                         {"sha256", backup.sha_hex.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(backup.sha_hex)}};
    }
    // Every word the job reads or programs: a partly covered block is read
    // first (and compared from that copy), a whole one compared by
    // --skip-unchanged.
    uint64_t total = 0;
    for (int c : chosen) {
        const EraseBlock block = erase_block(script_geometry, static_cast<uint32_t>(c));
        total += words_to_write_at_most(image, block, c);
        if (block_partly_covered(image, block) || job.skip_unchanged) total += block.words;
        total += verify_words(job.verify, block);
    }
    progress_begin("programa", total, job.quiet);
    for (int c : chosen) {
        status = program_block(run, static_cast<uint32_t>(c));
        if (status != 0) break;
        // Done means written: what a cable still holds queued goes out first.
        scan_flush();
        run.done_blocks.push_back(c);
        job_record.blocks_done.push_back(c);
        job_progress_block_done(c);
        progress_sector_done(c, run.done);
    }
    // A flash that failed says so in its own line; where the words the
    // block keeps are follows it (a stop names them in its line).
    if (status != 0 && status < 128 && run.kept.file.path[0] != '\0') {
        print_error("flashbox: palabras del bloque %d guardadas en %s\n", run.kept.block,
                    run.kept.file.path);
        out["kept_words"] = {{"block", run.kept.block}, {"file", run.kept.file.path}};
    }
    if (status != 0) return status;
    progress_end();
    // The blocks programmed are those that were not left alone.
    std::vector<int> programmed;
    for (int c : chosen)
        if (std::find(run.unchanged.begin(), run.unchanged.end(), c) == run.unchanged.end()) programmed.push_back(c);
    const std::string unchanged = run.unchanged.empty() ? "" : block_list_text(run.unchanged);
    print_result("programado: %s en los bloques %s%s%s%s%s\n", job.image.file.c_str(),
                 block_list_text(programmed).c_str(), unchanged.empty() ? "" : " (sin cambios: ", unchanged.c_str(),
                 unchanged.empty() ? "" : ")",
                 job.verify == VerifyMode::full ? ", verificado" : "");
    out["programmed"] = json_blocks(programmed);
    out["unchanged"] = json_blocks(run.unchanged);
    out["verify"] = job.verify == VerifyMode::full ? "full" : job.verify == VerifyMode::spot ? "spot" : "none";
    out["verified"] = job.verify == VerifyMode::full;
    print_checksum(job_record.image);
    return 0;
}
