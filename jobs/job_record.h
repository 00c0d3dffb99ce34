#pragma once
#include <cstdint>
#include <vector>

#include "jobs/job_checksum.h"

// What a job for scripts found and did, for the job log: filled as the job
// goes, read after it ended.
struct JobRecord {
    bool has_idcode = false;
    uint32_t idcode = 0;
    bool has_part = false; // the flash's autoselect codes
    uint16_t manufacturer = 0;
    uint16_t device = 0;
    JobChecksum image; // finished when the job had an image to program or compare, or read one
    JobChecksum backup; // finished when program --backup read the flash
    std::vector<int> blocks_done;
};

extern JobRecord job_record;
