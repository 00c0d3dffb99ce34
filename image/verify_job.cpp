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
    status = image_fits_flash(job.image, image, script_geometry, &error);
    if (status != 0) {
        print_error("%s\n", error.c_str());
        return status;
    }
    const uint32_t count = static_cast<uint32_t>(image.words.size());
    progress_begin("verificacion", count, job.quiet);
    std::vector<WordDifference> differences;
    uint64_t done = 0;
    bool whole = compare_with_flash(image, image.start_word, count, &differences, &done);
    progress_end();
    if (!whole) return stop_for_signal("ninguno");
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
