#include "jobs/script_target.h"

#include "flash/block_commands.h"
#include "flash/flash_commands.h"
#include "flash/flash_part.h"
#include "cable/job_progress.h"
#include "cable/tck.h"
#include "host/signals.h"
#include "jobs/flash_trouble.h"
#include "jobs/job_record.h"
#include "jobs/line_guard.h"
#include "jobs/progress_line.h"
#include "jtag/idcode_value.h"
#include "jtag/scan.h"
#include "jtag/tap.h"
#include "prompt/script_print.h"

FlashRecord script_geometry;

namespace {
// Where the flash's own table gives no time: this part's.
const FlashTimes &PART_TIMES = FLASH_PART.times;
} // namespace

void begin_job() {
    defer_ending_signals();
    power_up_reset();
    tap_reset();
}

void record_idcode(uint32_t id) {
    job_record.has_idcode = true;
    job_record.idcode = id;
}

uint32_t identify_script_target() {
    begin_job();
    // Between boundary scans EXTEST stays loaded: no reload after each.
    scan_keep_extest();
    uint32_t id = read_idcode();
    record_idcode(id);
    return id;
}

void query_script_target(FlashInfo *info) {
    load_bypass();
    flash_reset();
    query_flash(info);
    job_record.has_part = true;
    job_record.manufacturer = info->manufacturer;
    job_record.device = info->device;
}

int start_script_target(FlashInfo *info) {
    uint32_t id = identify_script_target();
    if (id != FLASH_PART.idcode) {
        print_error("flashbox: el chip no contesta como un L64108 (idcode %08X, se espera %08X); "
                    "revisa el cable y la alimentacion\n",
                    id, FLASH_PART.idcode);
        return 1;
    }
    query_script_target(info);
    if (!refuse_geometry(*info)) return 1;
    script_geometry = info->geometry;
    return 0;
}

bool refuse_geometry(const FlashInfo &info) {
    const CfiAnswer &a = info.answer;
    switch (info.refusal) {
    case CfiRefusal::none: return true;
    case CfiRefusal::no_answer:
        print_error("flashbox: la flash no contesta a la consulta CFI (fabricante %04X, dispositivo %04X)\n",
                    info.manufacturer, info.device);
        return false;
    case CfiRefusal::too_large:
        print_error("flashbox: la flash dice tener 2^%u bytes, mas de los 16 MiB que alcanzan las 24 lineas de "
                    "direccion del L64108\n",
                    a.query[CFI_SIZE - CFI_QUERY_FIRST]);
        return false;
    case CfiRefusal::no_x16:
        print_error("flashbox: la flash no tiene bus de 16 bits (interfaz CFI %04X); el L64108 la conecta en x16\n",
                    a.query[CFI_INTERFACE - CFI_QUERY_FIRST] | a.query[CFI_INTERFACE + 1 - CFI_QUERY_FIRST] << 8);
        return false;
    case CfiRefusal::command_set:
        print_error("flashbox: la flash usa el juego de comandos %04X, que no es AMD (0002) ni Intel (0001, 0003)\n",
                    a.query[CFI_PRIMARY_SET - CFI_QUERY_FIRST] | a.query[CFI_PRIMARY_SET + 1 - CFI_QUERY_FIRST] << 8);
        return false;
    case CfiRefusal::regions:
        print_error("flashbox: las regiones de bloques del CFI no describen la flash (%u regiones, 2^%u bytes)\n",
                    a.query[CFI_REGION_COUNT - CFI_QUERY_FIRST], a.query[CFI_SIZE - CFI_QUERY_FIRST]);
        return false;
    }
    return false;
}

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

int stop_for_signal_saying(const std::string &account) {
    int sig = pending_ending_signal();
    end_programming(program_method(script_geometry));
    reset_to_read_array(script_geometry.commands);
    // A cable that queues (a chunk, a request) sends it now: the flash is
    // left in read mode before the program ends.
    scan_flush();
    progress_end();
    print_error("flashbox: interrumpido por la senal %d%s\n", sig, account.c_str());
    return 128 + sig;
}

namespace {
// A job that changes the flash says where it stands as a lost cable does.
std::string blocks_account(const std::string &blocks_done) {
    return job_progress_active() ? job_progress_account() : "; bloques terminados: " + blocks_done;
}
} // namespace

int stop_for_signal(const std::string &blocks_done) { return stop_for_signal_saying(blocks_account(blocks_done)); }

int erase_for_job(uint32_t n, const FlashInfo &info, const std::string &blocks_done, EraseStop after) {
    if (stop_requested()) return stop_for_signal(blocks_done);
    job_progress_block_touched(static_cast<int>(n));
    uint32_t took = 0;
    const uint32_t bound = erase_bound_ms(info);
    const FlashOutcome out = erase_block_polled(script_geometry, erase_block(script_geometry, n), bound, &took);
    if (after == EraseStop::answer && stop_requested())
        return stop_for_signal_saying(" durante el borrado del bloque " + std::to_string(n) +
                                      blocks_account(blocks_done));
    if (out.end != FlashEnd::done) return report_erase_trouble(out, n, bound);
    return check_lines_after_erase(n);
}

std::string sector_list(int first, int last) {
    if (last < first) return "ninguno";
    std::string text;
    for (int n = first; n <= last; ++n) text += (n == first ? "" : ", ") + std::to_string(n);
    return text;
}

void report_differences(const WordDifference *first, uint32_t shown, uint64_t count, const char *expected_name,
                        bool as_result) {
    auto print = as_result ? print_result : print_error;
    for (uint32_t i = 0; i < shown; ++i)
        print("  direccion %08X: %s %04X, flash %04X\n", FLASH_PART.cpu_base + 2 * first[i].word_address, expected_name,
              first[i].expected, first[i].read);
    print("  %llu palabras distintas\n", static_cast<unsigned long long>(count));
}
