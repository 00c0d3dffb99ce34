#include "image/flash_to_file.h"
#include "image/script_jobs.h"
#include "image/script_target.h"
#include "prompt/script_print.h"

int run_read_job(const ReadJob &job) {
    FlashInfo info{};
    int status = start_script_target(&info);
    if (status != 0) return status;
    status = read_flash_to_file(job.file.c_str(), job.cpu_address, job.byte_length, job.raw, job.quiet);
    if (status == 0) print_result("leido: %s, %s bytes desde %08X\n", job.file.c_str(), job.length_text.c_str(), job.cpu_address);
    return status;
}
