#include <string>
#include <vector>

#include "flash/flash_part.h"
#include "jobs/flash_to_file.h"
#include "jobs/job_checksum.h"
#include "jobs/job_record.h"
#include "jobs/job_result.h"
#include "jobs/job_blocks.h"
#include "jobs/script_jobs.h"
#include "jobs/script_target.h"
#include "prompt/script_print.h"

namespace {
constexpr int USAGE_STATUS = 2;
} // namespace

int run_read_job(const ReadJob &job) {
    FlashInfo info{};
    int status = start_script_target(&info);
    if (status != 0) return status;
    const FlashRecord &g = script_geometry;
    uint32_t cpu_address = job.cpu_address, byte_length = job.byte_length;
    if (job.blocks.mode != BlockChoiceMode::all) {
        // One file holds one run of words: the blocks must follow each other.
        std::vector<int> chosen;
        std::string error;
        if (!choose_flash_blocks(job.blocks, &chosen, &error)) {
            print_error("%s\n", error.c_str());
            return USAGE_STATUS;
        }
        if (chosen.back() - chosen.front() + 1 != static_cast<int>(chosen.size())) {
            print_error("flashbox: read lee bloques seguidos a un fichero: %s no lo son\n",
                        block_list_argument(chosen).c_str());
            return USAGE_STATUS;
        }
        const uint32_t first_word = job_block_first_word(chosen.front());
        cpu_address = FLASH_PART.cpu_base + 2 * first_word;
        byte_length = 2 * (job_block_last_word(chosen.back()) - first_word + 1);
    }
    const uint32_t offset = cpu_address - FLASH_PART.cpu_base;
    const uint32_t first = offset / 2;
    if (offset >= g.size_bytes) {
        print_error("flashbox: --address %08X pasa del final de esta flash (%u bytes)\n",
                    cpu_address, g.size_bytes);
        return USAGE_STATUS;
    }
    const uint32_t room = g.size_bytes - offset;
    if (byte_length > room) {
        const bool hex = job.length_text.size() > 1 && job.length_text[0] == '0' &&
                         (job.length_text[1] == 'x' || job.length_text[1] == 'X');
        print_error(hex ? "flashbox: la longitud %s pasa del final de la flash (quedan 0x%X bytes)\n"
                        : "flashbox: la longitud %s pasa del final de la flash (quedan %u bytes)\n",
                    job.length_text.c_str(), room);
        return USAGE_STATUS;
    }
    const uint32_t length = byte_length != 0 ? byte_length : room;
    JobChecksum sum;
    status = read_flash_to_file(job.file.c_str(), cpu_address, length, job.raw, job.quiet, &sum);
    if (status != 0) {
        drop_checksum(&sum);
        return status;
    }
    finish_checksum(&sum);
    const uint32_t last = first + length / 2 - 1;
    for (int n = 0; n < job_block_count(); ++n)
        if (job_block_first_word(n) <= last && job_block_last_word(n) >= first) job_record.blocks_done.push_back(n);
    print_result("leido: %s, %s bytes desde %08X\n", job.file.c_str(),
                 job.length_text.empty() ? std::to_string(length).c_str() : job.length_text.c_str(), cpu_address);
    nlohmann::ordered_json &out = job_result();
    out["file"] = job.file;
    out["address"] = json_hex(cpu_address);
    out["length"] = length;
    out["blocks"] = json_blocks(job_record.blocks_done);
    print_checksum(sum);
    job_record.image = sum; // the log's sums: those of the file written
    return status;
}
