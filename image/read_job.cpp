/*
 * Runs a read job: it starts the target, checks the requested range against the size in
 * script_geometry, has the words copied to a file and prints the result with its checksum. The
 * geometry is looked at only after start_script_target has returned 0. The numbers of the blocks
 * touched go into job_record, and a failing status from either step goes back to the caller
 * unchanged.
 */
#include <string>

#include <string>

#include "bscan/flash_part.h"
#include "image/flash_to_file.h"
#include "image/job_checksum.h"
#include "image/job_record.h"
#include "image/job_blocks.h"
#include "image/script_jobs.h"
#include "image/script_target.h"
#include "prompt/script_print.h"

namespace {
constexpr int USAGE_STATUS = 2;
} // namespace

int run_read_job(const ReadJob &job) {
    FlashInfo info{};
    int status = start_script_target(&info);
    if (status != 0) return status;
    const CfiGeometry &g = script_geometry;
    // An address below cpu_base wraps round to a large offset, so the one comparison with
    // size_bytes refuses it too.
    const uint32_t offset = job.cpu_address - FLASH_PART.cpu_base;
    const uint32_t first = offset / 2;
    if (offset >= g.size_bytes) {
        print_error("flashbox: --address %08X pasa del final de esta flash (%u bytes)\n",
                    job.cpu_address, g.size_bytes);
        return USAGE_STATUS;
    }
    const uint32_t room = g.size_bytes - offset;
    if (job.byte_length > room) {
        const bool hex = job.length_text.size() > 1 && job.length_text[0] == '0' &&
                         (job.length_text[1] == 'x' || job.length_text[1] == 'X');
        print_error(hex ? "flashbox: la longitud %s pasa del final de la flash (quedan 0x%X bytes)\n"
                        : "flashbox: la longitud %s pasa del final de la flash (quedan %u bytes)\n",
                    job.length_text.c_str(), room);
        return USAGE_STATUS;
    }
    // Length 0 means up to the end of the flash; room is above 0 here, as offset is below
    // size_bytes.
    const uint32_t length = job.byte_length != 0 ? job.byte_length : room;
    JobChecksum sum;
    status = read_flash_to_file(job.file.c_str(), job.cpu_address, length, job.raw, job.quiet, &sum);
    if (status != 0) {
        drop_checksum(&sum);
        return status;
    }
    finish_checksum(&sum);
    // Inclusive: from word 0x100, a length of 0x200 bytes gives last 0x1FF. A block counts as done
    // when it overlaps first..last even in part.
    const uint32_t last = first + length / 2 - 1;
    for (int n = 0; n < job_block_count(); ++n)
        if (job_block_first_word(n) <= last && job_block_last_word(n) >= first) job_record.blocks_done.push_back(n);
    print_result("leido: %s, %s bytes desde %08X\n", job.file.c_str(),
                 job.length_text.empty() ? std::to_string(length).c_str() : job.length_text.c_str(), job.cpu_address);
    print_checksum(sum);
    return status;
}
