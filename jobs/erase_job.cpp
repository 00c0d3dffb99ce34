#include <algorithm>
#include <vector>

#include "flash/block_commands.h"
#include "flash/flash_part.h"
#include "cable/job_progress.h"
#include "jobs/flash_compare.h"
#include "jobs/flash_trouble.h"
#include "jobs/job_blocks.h"
#include "jobs/job_record.h"
#include "jobs/job_result.h"
#include "jobs/line_guard.h"
#include "jobs/progress_line.h"
#include "jobs/script_jobs.h"
#include "jobs/script_target.h"
#include "prompt/script_print.h"

namespace {

constexpr int USAGE_STATUS = 2;

// The job's blocks in address order, once the flash has told its geometry;
// false after a one-line message for blocks it does not have.
bool chosen_blocks(const EraseJob &job, const FlashRecord &g, std::vector<uint32_t> *blocks) {
    if (job.all) {
        for (uint32_t n = 0; n < g.blocks; ++n) blocks->push_back(n);
        return true;
    }
    if (job.has_range) {
        const uint32_t base = FLASH_PART.cpu_base;
        const uint64_t first = (static_cast<uint64_t>(job.cpu_address) - base) / 2;
        const uint64_t end = first + job.byte_length / 2;
        const uint32_t words = g.size_bytes / 2;
        if (first >= words || end > words) {
            print_error("flashbox: erase --address %08X --length %s pasa del final de la flash (%u bytes)\n",
                        job.cpu_address, job.length_text.c_str(), g.size_bytes);
            return false;
        }
        const uint32_t n = block_of_word(g, static_cast<uint32_t>(first));
        const uint32_t last = block_of_word(g, static_cast<uint32_t>(end - 1));
        const EraseBlock b = erase_block(g, last);
        if (erase_block(g, n).first_word != first || b.first_word + b.words != end) {
            print_error("flashbox: erase --address %08X --length %s no empieza y acaba en limites de bloque de "
                        "esta flash\n",
                        job.cpu_address, job.length_text.c_str());
            return false;
        }
        for (uint32_t k = n; k <= last; ++k) blocks->push_back(k);
        return true;
    }
    std::vector<int> chosen;
    std::string error;
    if (!choose_flash_blocks(job.choice, &chosen, &error)) {
        print_error("%s\n", error.c_str());
        return false;
    }
    blocks->assign(chosen.begin(), chosen.end());
    return true;
}

} // namespace

int run_erase_job(const EraseJob &job) {
    FlashInfo info{};
    int status = start_script_target(&info);
    if (status != 0) return status;
    const FlashRecord &g = script_geometry;
    std::vector<uint32_t> blocks;
    if (!chosen_blocks(job, g, &blocks)) return USAGE_STATUS;
    const std::vector<int> numbers(blocks.begin(), blocks.end());
    nlohmann::ordered_json &out = job_result();
    out["blocks"] = json_blocks(numbers);
    // The lines are checked by reads alone: a dry run stops where the job
    // would, and erases nothing.
    status = check_lines_before_erase(numbers, job.force_lines);
    if (status != 0) return status;
    if (job.dry_run) {
        print_result("ensayo: no se ha borrado nada\n");
        print_result("borraria: bloques %s\n", block_list_text(numbers).c_str());
        out["dry_run"] = true;
        out["would_erase"] = json_blocks(numbers);
        return 0;
    }
    const LoadedImage erased; // no image: every word must read 0xFFFF
    uint64_t total = 0;
    for (uint32_t n : blocks) total += erase_block(g, n).words;
    std::string done_list;
    progress_begin("borrado", total, job.quiet);
    JobProgressScope progress(std::vector<int>(blocks.begin(), blocks.end()), "erase ");
    uint64_t done = 0;
    for (uint32_t n : blocks) {
        const EraseBlock block = erase_block(g, n);
        status = erase_for_job(n, info, done_list.empty() ? "ninguno" : done_list);
        if (status != 0) return status;
        std::vector<WordDifference> differences;
        if (!compare_with_flash(erased, block.first_word, block.words, &differences, &done))
            return stop_for_signal(done_list.empty() ? "ninguno" : done_list);
        if (!differences.empty()) {
            progress_end();
            print_error("flashbox: el bloque %u no queda borrado:\n", n);
            uint32_t shown = static_cast<uint32_t>(std::min<size_t>(differences.size(), DIFFERENCES_SHOWN));
            report_differences(differences.data(), shown, differences.size(), "esperado", false);
            return 3;
        }
        done_list += (done_list.empty() ? "" : ", ") + std::to_string(n);
        job_record.blocks_done.push_back(static_cast<int>(n));
        job_progress_block_done(static_cast<int>(n));
        progress_sector_done(static_cast<int>(n), done);
    }
    progress_end();
    print_result("borrado: bloques %s\n", done_list.c_str());
    out["erased"] = json_blocks(job_record.blocks_done);
    return 0;
}
