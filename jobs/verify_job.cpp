#include <algorithm>
#include <vector>

#include "flash/flash_part.h"
#include "jobs/flash_compare.h"
#include "jobs/image_job_start.h"
#include "jobs/job_blocks.h"
#include "jobs/job_checksum.h"
#include "jobs/job_record.h"
#include "jobs/job_result.h"
#include "jobs/progress_line.h"
#include "jobs/script_jobs.h"
#include "jobs/script_target.h"
#include "prompt/script_print.h"

int run_verify_job(const VerifyJob &job) {
    LoadedImage image;
    FlashInfo info{};
    std::vector<int> chosen;
    int status = start_image_job(job.image, job.blocks, &image, &info, &chosen);
    if (status != 0) return status;
    uint32_t count = 0;
    for (int n : chosen) {
        uint32_t first = 0, words = 0;
        image_words_in_block(image, n, &first, &words);
        count += words;
    }
    progress_begin("verificacion", count, job.quiet);
    std::vector<WordDifference> differences;
    std::vector<int> differing;
    uint64_t done = 0;
    // Block by block, so that a log gets one line for each, the last one
    // too when the image ends inside it.
    for (int n : chosen) {
        uint32_t first = 0, words = 0;
        image_words_in_block(image, n, &first, &words);
        const size_t before = differences.size();
        if (!compare_with_flash(image, first, words, &differences, &done)) {
            progress_end();
            return stop_for_signal("ninguno");
        }
        if (differences.size() != before) differing.push_back(n);
        progress_sector_done(n, done);
    }
    progress_end();
    job_record.blocks_done = chosen;
    const uint32_t cpu = FLASH_PART.cpu_base + 2 * image.start_word;
    nlohmann::ordered_json &out = job_result();
    out["file"] = job.image.file;
    out["address"] = json_hex(cpu);
    out["words"] = count;
    out["blocks"] = json_blocks(chosen);
    out["matches"] = differences.empty();
    out["blocks_differing"] = json_blocks(differing);
    out["differences"] = differences.size();
    if (differences.empty()) {
        if (job.blocks.mode == BlockChoiceMode::all)
            print_result("la flash contiene la imagen %s (%u palabras desde %08X)\n", job.image.file.c_str(), count,
                         cpu);
        else
            print_result("la flash contiene la imagen %s en los bloques %s (%u palabras)\n", job.image.file.c_str(),
                         block_list_text(chosen).c_str(), count);
        print_checksum(job_record.image);
        return 0;
    }
    print_result("la flash no contiene la imagen %s:\n", job.image.file.c_str());
    uint32_t shown = static_cast<uint32_t>(std::min<size_t>(differences.size(), DIFFERENCES_SHOWN));
    report_differences(differences.data(), shown, differences.size(), "imagen", true);
    // In the form --blocks takes, for the run that programs them again.
    print_result("bloques distintos: %s\n", block_list_argument(differing).c_str());
    nlohmann::ordered_json first = nlohmann::ordered_json::array();
    for (uint32_t i = 0; i < shown; ++i)
        first.push_back({{"address", json_hex(FLASH_PART.cpu_base + 2 * differences[i].word_address)},
                         {"expected", json_hex(differences[i].expected, 4)},
                         {"read", json_hex(differences[i].read, 4)}});
    out["first_differences"] = first;
    print_checksum(job_record.image);
    return 3;
}
