#include <algorithm>
#include <vector>

#include "bscan/sector_map.h"
#include "image/flash_compare.h"
#include "image/job_record.h"
#include "image/progress_line.h"
#include "image/script_jobs.h"
#include "image/script_target.h"
#include "prompt/script_print.h"

int run_erase_job(const EraseJob &job) {
    FlashInfo info{};
    int status = start_script_target(&info);
    if (status != 0) return status;
    const LoadedImage erased; // no image: every word must read 0xFFFF
    const uint32_t sector_words = SECTOR_MAP[0].last_word - SECTOR_MAP[0].first_word + 1;
    uint64_t total = 0;
    for (int n = 0; n < SECTOR_COUNT; ++n)
        if (job.sectors & (1u << n)) total += sector_words;
    std::string done_list;
    progress_begin("borrado", total, job.quiet);
    uint64_t done = 0;
    for (int n = 0; n < SECTOR_COUNT; ++n) {
        if (!(job.sectors & (1u << n))) continue;
        status = erase_for_job(n, info, done_list.empty() ? "ninguno" : done_list);
        if (status != 0) return status;
        std::vector<WordDifference> differences;
        if (!compare_with_flash(erased, SECTOR_MAP[n].first_word, sector_words, &differences, &done))
            return stop_for_signal(done_list.empty() ? "ninguno" : done_list);
        if (!differences.empty()) {
            progress_end();
            print_error("flashbox: el sector %d no queda borrado:\n", n);
            uint32_t shown = static_cast<uint32_t>(std::min<size_t>(differences.size(), DIFFERENCES_SHOWN));
            report_differences(differences.data(), shown, differences.size(), "esperado", false);
            return 3;
        }
        done_list += (done_list.empty() ? "" : ", ") + std::to_string(n);
        job_record.blocks_done.push_back(n);
        progress_sector_done(n, done);
    }
    progress_end();
    print_result("borrado: sectores %s\n", done_list.c_str());
    return 0;
}
