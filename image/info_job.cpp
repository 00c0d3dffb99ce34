#include "bscan/flash_commands.h"
#include "bscan/flash_part.h"
#include "bscan/flash_query.h"
#include "cable/tck.h"
#include "host/signals.h"
#include "bscan/pipelined_read.h"
#include "image/job_checksum.h"
#include "image/job_record.h"
#include "image/script_jobs.h"
#include "image/script_target.h"
#include "jtag/idcode_value.h"
#include "jtag/tap.h"
#include "prompt/script_print.h"

namespace {

// Words per pipelined run of the whole-flash sums, as the reads of a dump.
constexpr uint32_t CHUNK_WORDS = 1024;

// The sums of every word of the flash, as a raw dump of it would give them;
// false when an ending signal stopped the reads.
bool print_flash_checksum(const FlashInfo &info) {
    JobChecksum sum;
    uint16_t chunk[CHUNK_WORDS];
    const uint32_t words = info.size_bytes / 2;
    for (uint32_t at = 0; at < words; at += CHUNK_WORDS) {
        if (stop_requested()) {
            drop_checksum(&sum);
            return false;
        }
        uint32_t n = words - at < CHUNK_WORDS ? words - at : CHUNK_WORDS;
        read_words_pipelined(at, n, chunk);
        add_checksum_words(&sum, chunk, n);
    }
    finish_checksum(&sum);
    print_checksum(sum);
    return true;
}

} // namespace

int run_info_job(const InfoJob &job) {
    defer_ending_signals();
    power_up_reset();
    tap_reset();
    uint32_t id = read_idcode();
    job_record.has_idcode = true;
    job_record.idcode = id;
    print_result("idcode: %08X %s\n", id, id == FLASH_PART.idcode ? "ok" : "error");
    if (id != FLASH_PART.idcode) {
        print_error("flashbox: el chip no contesta como un L64108; revisa el cable y la alimentacion\n");
        return 1;
    }
    load_bypass();
    flash_reset();
    FlashInfo info{};
    query_flash(&info);
    job_record.has_part = true;
    job_record.manufacturer = info.manufacturer;
    job_record.device = info.device;
    print_result("fabricante: %04X\n", info.manufacturer);
    print_result("dispositivo: %04X\n", info.device);
    if (!info.cfi_ok) {
        print_error("flashbox: la flash no contesta a la consulta CFI\n");
        return 1;
    }
    print_result("tamano: %u\n", info.size_bytes);
    print_result("sectores: %u x %u\n", info.blocks, info.block_bytes);
    const FlashTimes &t = info.times;
    print_result("borrado de sector: tipico %u ms, maximo %u ms\n", t.erase_typical_ms,
                 t.erase_max_ms);
    print_result("programacion de palabra: tipico %u us, maximo %u us\n", t.word_typical_us,
                 t.word_max_us);
    if (job.checksum) {
        if (!flash_geometry_matches(info)) {
            print_error("flashbox: la flash no es la esperada; sin sumas de la flash entera\n");
            return 1;
        }
        if (!print_flash_checksum(info)) return stop_for_signal("ninguno");
    }
    if (pending_ending_signal() != 0) return 128 + pending_ending_signal();
    return 0;
}
