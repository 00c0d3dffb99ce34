#include <algorithm>
#include <vector>

#include "bscan/flash_part.h"
#include "image/flash_compare.h"
#include "image/progress_line.h"
#include "image/script_jobs.h"
#include "image/script_target.h"
#include "prompt/script_print.h"

int run_verify_job(const VerifyJob &job) {
    LoadedImage image;
    std::string error;
    if (!load_script_image(job.image, &image, &error)) {
        print_error("%s\n", error.c_str());
        return 1;
    }
    FlashInfo info{};
    int status = start_script_target(&info);
    if (status != 0) return status;
    const uint32_t count = static_cast<uint32_t>(image.words.size());
    progress_begin("verificacion", count, job.quiet);
    std::vector<WordDifference> differences;
    uint64_t done = 0;
    // Sector by sector, so that a log gets one line for each, the last one
    // too when the image ends inside it.
    const uint32_t end = image.start_word + count;
    for (uint32_t w = image.start_word; w < end;) {
        const uint32_t sector = w / FLASH_PART.sector_words;
        const uint32_t n = std::min(end, (sector + 1) * FLASH_PART.sector_words) - w;
        if (!compare_with_flash(image, w, n, &differences, &done)) {
            progress_end();
            return stop_for_signal("ninguno");
        }
        progress_sector_done(static_cast<int>(sector), done);
        w += n;
    }
    progress_end();
    const uint32_t cpu = FLASH_PART.cpu_base + 2 * image.start_word;
    if (differences.empty()) {
        print_result("la flash contiene la imagen %s (%u palabras desde %08X)\n", job.image.file.c_str(), count, cpu);
        return 0;
    }
    print_result("la flash no contiene la imagen %s:\n", job.image.file.c_str());
    uint32_t shown = static_cast<uint32_t>(std::min<size_t>(differences.size(), DIFFERENCES_SHOWN));
    report_differences(differences.data(), shown, differences.size(), "imagen", true);
    return 3;
}
