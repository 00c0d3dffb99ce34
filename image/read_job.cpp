#include "bscan/flash_part.h"
#include "image/flash_to_file.h"
#include "image/job_checksum.h"
#include "image/job_record.h"
#include "image/job_blocks.h"
#include "image/script_jobs.h"
#include "image/script_target.h"
#include "prompt/script_print.h"

int run_read_job(const ReadJob &job) {
    FlashInfo info{};
    int status = start_script_target(&info);
    if (status != 0) return status;
    JobChecksum sum;
    status = read_flash_to_file(job.file.c_str(), job.cpu_address, job.byte_length, job.raw, job.quiet, &sum);
    if (status != 0) {
        drop_checksum(&sum);
        return status;
    }
    finish_checksum(&sum);
    const uint32_t first = (job.cpu_address - FLASH_PART.cpu_base) / 2;
    const uint32_t last = first + job.byte_length / 2 - 1;
    for (int n = 0; n < job_block_count(); ++n)
        if (job_block_first_word(n) <= last && job_block_last_word(n) >= first) job_record.blocks_done.push_back(n);
    print_result("leido: %s, %s bytes desde %08X\n", job.file.c_str(), job.length_text.c_str(), job.cpu_address);
    print_checksum(sum);
    return status;
}
