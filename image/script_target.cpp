/*
 * Brings the chip and its flash to a known state for a job, erases sectors for it and winds it up
 * when a signal arrives. start_script_target comes first: it defers the signals that
 * stop_requested later looks for and fills the FlashInfo from which the time bounds are taken. The
 * stop and erase functions print their own message and return an exit status, so a job only has to
 * pass on what is not 0.
 */
#include "image/script_target.h"

#include "bscan/bypass_program.h"
#include "bscan/flash_commands.h"
#include "bscan/flash_part.h"
#include "bscan/polled_erase.h"
#include "cable/tck.h"
#include "host/signals.h"
#include "image/job_record.h"
#include "image/progress_line.h"
#include "jtag/idcode_value.h"
#include "jtag/scan.h"
#include "jtag/tap.h"
#include "prompt/script_print.h"

namespace {
// Where the flash's own table gives no time: this part's.
const FlashTimes &PART_TIMES = FLASH_PART.times;
} // namespace

int start_script_target(FlashInfo *info) {
    defer_ending_signals();
    power_up_reset();
    tap_reset();
    uint32_t id = read_idcode();
    // Recorded before the comparison, so that a job refused here still has the idcode that was
    // read; manufacturer and device are kept in the same way before their checks.
    job_record.has_idcode = true;
    job_record.idcode = id;
    if (id != FLASH_PART.idcode) {
        print_error("flashbox: el chip no contesta como un L64108 (idcode %08X, se espera %08X); "
                    "revisa el cable y la alimentacion\n",
                    id, FLASH_PART.idcode);
        return 1;
    }
    load_bypass();
    flash_reset();
    query_flash(info);
    job_record.has_part = true;
    job_record.manufacturer = info->manufacturer;
    job_record.device = info->device;
    if (!info->cfi_ok) {
        print_error("flashbox: la flash no contesta a la consulta CFI\n");
        return 1;
    }
    if (!flash_geometry_matches(*info)) {
        print_error("flashbox: la flash no es la esperada (%u bytes en %u bloques de %u bytes)\n", info->size_bytes,
                    info->blocks, info->block_bytes);
        return 1;
    }
    return 0;
}

// Here and in the next two functions a CFI time of 0 counts as not given and the part's own figure
// replaces it; otherwise an erase could get a bound of 0 ms.
uint32_t erase_bound_ms(const FlashInfo &info) {
    const uint32_t cfi = info.times.erase_max_ms;
    return cfi != 0 ? cfi : PART_TIMES.erase_max_ms;
}
uint32_t word_typical_us(const FlashInfo &info) {
    const uint32_t cfi = info.times.word_typical_us;
    return cfi != 0 ? cfi : PART_TIMES.word_typical_us;
}
uint32_t word_max_us(const FlashInfo &info) {
    const uint32_t cfi = info.times.word_max_us;
    return cfi != 0 ? cfi : PART_TIMES.word_max_us;
}

bool stop_requested() { return pending_ending_signal() != 0; }

// Call it only with a signal pending: the number goes into the status, so SIGINT (2) gives 130,
// while no signal would give 128.
int stop_for_signal_saying(const std::string &account) {
    int sig = pending_ending_signal();
    leave_unlock_bypass();
    flash_reset();
    // A cable that queues (a chunk, a request) sends it now: the flash is
    // left in read mode before the program ends.
    scan_flush();
    progress_end();
    print_error("flashbox: interrumpido por la senal %d%s\n", sig, account.c_str());
    return 128 + sig;
}

int stop_for_signal(const std::string &sectors_done) {
    return stop_for_signal_saying("; sectores terminados: " + sectors_done);
}

int erase_for_job(int n, const FlashInfo &info, const std::string &sectors_done) {
    if (stop_requested()) return stop_for_signal(sectors_done);
    uint32_t took = 0;
    const uint32_t bound = erase_bound_ms(info);
    const EraseEnd end = erase_sector_polled(n, bound, &took);
    // A pending signal outranks the erase's own result: even an erase that ended well returns 128
    // + N here, and the message names the sector apart from sectors_done.
    if (stop_requested())
        return stop_for_signal_saying(" durante el borrado del sector " + std::to_string(n) +
                                      "; sectores terminados: " + sectors_done);
    if (end == EraseEnd::done) return 0;
    progress_end();
    if (end == EraseEnd::timeout)
        print_error("flashbox: el sector %d no termino de borrarse en %u ms, el maximo de la flash\n", n, bound);
    else
        print_error("flashbox: la flash no pudo borrar el sector %d (DQ5, limite de tiempo)\n", n);
    // After a DQ5 failure the flash goes on giving status instead of data until it is reset.
    if (end == EraseEnd::failed) flash_reset();
    return 1;
}

std::string sector_list(int first, int last) {
    if (last < first) return "ninguno";
    std::string text;
    // The separator goes before each number but the first, so 4..4 gives just "4".
    for (int n = first; n <= last; ++n) text += (n == first ? "" : ", ") + std::to_string(n);
    return text;
}

void report_differences(const WordDifference *first, uint32_t shown, uint64_t count, const char *expected_name,
                        bool as_result) {
    auto print = as_result ? print_result : print_error;
    // first must hold at least shown entries; count may be larger, as when 8 lines stand for 300
    // differences. Word address 0x10 prints as cpu_base + 0x20.
    for (uint32_t i = 0; i < shown; ++i)
        print("  direccion %08X: %s %04X, flash %04X\n", FLASH_PART.cpu_base + 2 * first[i].word_address, expected_name,
              first[i].expected, first[i].read);
    print("  %llu palabras distintas\n", static_cast<unsigned long long>(count));
}
