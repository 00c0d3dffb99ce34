#include "jobs/image_job_start.h"

#include <string>

#include "jobs/job_checksum.h"
#include "jobs/job_record.h"
#include "jobs/script_target.h"
#include "prompt/script_print.h"

int start_image_job(const ImageSource &source, const BlockChoice &choice, LoadedImage *image, FlashInfo *info,
                    std::vector<int> *chosen) {
    std::string error;
    if (!load_script_image(source, image, &error)) {
        print_error("%s\n", error.c_str());
        return 1;
    }
    int status = start_script_target(info);
    if (status != 0) return status;
    status = image_fits_flash(source, *image, script_geometry, &error);
    if (status != 0) {
        print_error("%s\n", error.c_str());
        return status;
    }
    // The blocks come from the flash's geometry, so the choice follows the
    // query.
    if (!choose_blocks(choice, *image, chosen, &error)) {
        print_error("%s\n", error.c_str());
        return 2;
    }
    job_record.image = checksum_of_chosen(*image, *chosen);
    return 0;
}
