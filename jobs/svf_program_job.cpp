#include "jobs/svf_job.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "flash/boundary_scan.h"
#include "flash/block_commands.h"
#include "flash/flash_commands.h"
#include "flash/flash_part.h"
#include "flash/pipelined_read.h"
#include "flash/flash_query.h"
#include "adapters/cable_svf.h"
#include "cable/scan_cable.h"
#include "recorders/svf_writer.h"
#include "cable/tck_period.h"
#include "host/clock.h"
#include "host/program_end.h"
#include "host/utc_time.h"
#include "jobs/block_plan.h"
#include "jobs/line_guard.h"
#include "jobs/script_target.h"
#include "jtag/scan.h"

namespace {

constexpr int ID_BITS = 32;

// Each wait is given as a time and as clocks, one cycle per microsecond: a
// player that counts clocks alone still waits long enough at TCK up to 1 MHz,
// and so does the simulated receiver, whose time runs on the cable's
// accesses. Long waits go in pieces: a player streams a wait's clocks
// without reading anything back, and OpenOCD's remote_bitbang gives up when
// its receiver falls behind by a socket buffer.
constexpr uint64_t RUNTEST_PIECE_US = 65536;
constexpr uint64_t RUNTEST_PIECE_TCK = 65536;

// The player's clock given with --tck (0: none).
uint32_t job_tck_hz = 0;

void wait_at_least_us(uint64_t us) {
    if (job_tck_hz != 0) {
        // The cycles that last us at the clock, rounded up: at a slower
        // clock they last longer.
        uint64_t tck = (us * job_tck_hz + 999999) / 1000000;
        while (tck > 0) {
            uint64_t piece = tck < RUNTEST_PIECE_TCK ? tck : RUNTEST_PIECE_TCK;
            svf_runtest_counted(piece, static_cast<double>(piece) / job_tck_hz);
            tck -= piece;
        }
        return;
    }
    while (us > 0) {
        uint64_t piece = us < RUNTEST_PIECE_US ? us : RUNTEST_PIECE_US;
        svf_runtest(piece, static_cast<double>(piece) / 1e6);
        us -= piece;
    }
}

// The identification register must read the L64108's value, every bit.
void check_identification() {
    scan_ir(IR_IDCODE);
    std::vector<uint8_t> tdi(ID_BITS, 0), tdo(ID_BITS), mask(ID_BITS, 1);
    for (int k = 0; k < ID_BITS; ++k) tdo[static_cast<size_t>(k)] = (FLASH_PART.idcode >> k) & 1;
    svf_sdr(tdi.data(), ID_BITS, tdo.data(), mask.data());
}

std::string utc_now() {
    time_t now = static_cast<time_t>(calendar_seconds());
    tm t = utc_calendar(now);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &t);
    return text;
}

// The plan: the flash's geometry and the method its words go by.
struct Plan {
    FlashRecord geometry;
    ProgramMethod method;
    BlockPlan blocks;
    std::vector<int> chosen; // the blocks the file programs: all of the image's, or --blocks or --keep
    uint32_t erase_max_ms, word_max_us;
    // A partly covered first or last block: its words as the flash held them
    // (read through the cable when the job was made), empty otherwise.
    std::vector<uint16_t> first_before, last_before;
};

const char *geometry_source(const SvfJob &job) {
    return job.from_target ? "la de la flash del receptor, leida por el cable de su consulta CFI"
                           : "la de la flash del menu (16 sectores de 64 KB, comandos AMD); sin --cable no se "
                             "consulta la flash";
}

// "4 a 7" for every block of the image; the list of those chosen otherwise.
std::string blocks_text(const SvfJob &job, const Plan &plan) {
    if (job.blocks.mode != BlockChoiceMode::all) return block_list_text(plan.chosen);
    return std::to_string(plan.blocks.first_block) + " a " + std::to_string(plan.blocks.last_block);
}

// The blocks of the plan the choice keeps; false after its message.
bool choose_plan_blocks(const SvfJob &job, const LoadedImage &image, Plan *plan) {
    std::string error;
    if (choose_blocks(job.blocks, image, &plan->chosen, &error)) return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

std::string header(const SvfJob &job, const LoadedImage &image, const Plan &plan, uint32_t words_written) {
    char clock[160];
    if (job.tck_hz != 0)
        std::snprintf(clock, sizeof clock,
                      "; en ciclos de TCK a %u Hz: a un TCK mas lento duran mas\n"
                      "entre direccion y dato de cada lectura, 1 us con TCK hasta %u Hz",
                      job.tck_hz, job.tck_hz);
    else
        std::snprintf(clock, sizeof clock, "\nentre direccion y dato de cada lectura, 1 us con TCK hasta 100 MHz");
    char text[2048];
    std::snprintf(
        text, sizeof text,
        "flashbox svf program: imagen %s\n"
        "direccion %08X, longitud %u bytes, %s %s, %u palabras a programar, verificacion %s\n"
        "escrito el %s\n"
        "geometria: %s\n"
        "esperas: borrado %.3f s por %s, programacion %u us por palabra (tiempos maximos del CFI de la flash)%s\n"
        "para ejecutarlo con OpenOCD, tras la configuracion del adaptador y l64108.cfg:\n"
        "  openocd -f ADAPTADOR.cfg -f openocd/l64108.cfg -c init \\\n"
        "    -c \"svf -tap l64108.tap %s quiet progress\" -c shutdown\n"
        "(sin quiet OpenOCD escribe en su registro cada linea del fichero)\n"
        "una diferencia en la verificacion termina la ejecucion con \"tdo check error at line N\";\n"
        "el comentario \"verifica DIRECCION\" antes de esa linea dice que palabra es",
        job.image.file.c_str(), FLASH_PART.cpu_base + 2 * image.start_word,
        static_cast<unsigned>(2 * image.words.size()), job.from_target ? "bloques" : "sectores",
        blocks_text(job, plan).c_str(), words_written, job.verify_full ? "full" : "none",
        utc_now().c_str(), geometry_source(job), plan.erase_max_ms / 1000.0, job.from_target ? "bloque" : "sector",
        plan.word_max_us, clock, job.out.c_str());
    return text;
}

// The flash's state machine from the first scan on: TRST and a reset, the
// identification, then BYPASS and the reset to read mode, whose first scan
// reaches no pin (EXTEST comes with its end), as every flash job begins.
void prepare() {
    svf_statement("ENDIR IDLE;", 0);
    svf_statement("ENDDR IDLE;", 0);
    scan_trst(0);
    scan_trst(1);
    scan_tap_reset();
    check_identification();
    scan_ir(IR_BYPASS);
    flash_reset();
}

void program_block(const SvfJob &job, const Plan &plan, const LoadedImage &image, uint32_t n) {
    const FlashRecord &g = plan.geometry;
    const EraseBlock block = erase_block(g, n);
    const char *unit = job.from_target ? "bloque" : "sector";
    const std::vector<uint16_t> &before = n == plan.blocks.first_block  ? plan.first_before
                                          : n == plan.blocks.last_block ? plan.last_before
                                                                        : std::vector<uint16_t>{};
    const LoadedImage planned{block.first_word, block_words(image, block, before)};
    char text[80];
    std::snprintf(text, sizeof text, "%s %u (%08X): borrado", unit, n, FLASH_PART.cpu_base + 2 * block.first_word);
    svf_comment(text);
    start_block_erase(g, block);
    // A player cannot poll: the longest erase the flash may take.
    wait_at_least_us(static_cast<uint64_t>(plan.erase_max_ms) * 1000);
    end_block_erase(g, block);
    std::snprintf(text, sizeof text, "%s %u: programacion", unit, n);
    svf_comment(text);
    begin_programming(plan.method);
    for (uint32_t i = 0; i < block.words; ++i) {
        const uint16_t word = planned.words[i];
        if (!word_to_write(word)) continue;
        program_word_unpolled(plan.method, block.first_word + i, word);
        // The flash ignores commands while it programs; the scans alone are
        // shorter than its longest program time at any fast TCK.
        wait_at_least_us(plan.word_max_us);
    }
    end_programming(plan.method);
    if (!job.verify_full) return;
    std::snprintf(text, sizeof text, "%s %u: verificacion", unit, n);
    svf_comment(text);
    std::vector<uint16_t> read(block.words);
    // Each check names the word it verifies, the first word first.
    svf_label_checks(FLASH_PART.cpu_base + 2 * block.first_word, 2);
    read_words_expecting(block.first_word, block.words, planned.words.data(), read.data());
}

// The job's plan for the flash the cable reaches, with the words of a
// partly covered block read from it; 0 or the exit status.
int plan_from_target(const SvfJob &job, const LoadedImage &image, Plan *plan) {
    FlashInfo info{};
    int status = start_script_target(&info);
    if (status != 0) return status;
    plan->geometry = script_geometry;
    plan->erase_max_ms = erase_bound_ms(info);
    plan->word_max_us = word_max_us(info);
    std::string error;
    status = image_fits_flash(job.image, image, plan->geometry, &error);
    if (status == 0) status = image_starts_a_block(job.image, image, plan->geometry, &error);
    if (status != 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return status;
    }
    plan->blocks = plan_blocks(image, plan->geometry);
    if (!choose_plan_blocks(job, image, plan)) return EXIT_STATUS_USAGE;
    status = check_lines_before_erase(plan->chosen, job.force_lines);
    if (status != 0) return status;
    for (uint32_t n : {plan->blocks.first_block, plan->blocks.last_block}) {
        const EraseBlock block = erase_block(plan->geometry, n);
        const bool chosen = std::find(plan->chosen.begin(), plan->chosen.end(), static_cast<int>(n)) != plan->chosen.end();
        if (!chosen || !block_partly_covered(image, block)) continue;
        std::vector<uint16_t> &words = n == plan->blocks.first_block ? plan->first_before : plan->last_before;
        words.resize(block.words);
        for (uint32_t at = 0; at < block.words; at += 1024)
            read_words_pipelined(block.first_word + at, std::min<uint32_t>(1024, block.words - at), words.data() + at);
    }
    reset_to_read_array(plan->geometry.commands);
    // The pins back to the L64108's own core until the player runs.
    scan_tap_reset();
    return 0;
}

} // namespace

int run_svf_job(const SvfJob &job) {
    LoadedImage image;
    std::string error;
    if (!load_script_image(job.image, &image, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return EXIT_STATUS_FAILURE;
    }
    Plan plan{};
    if (job.from_target) {
        int status = plan_from_target(job, image, &plan);
        if (status != 0) return status;
    } else {
        plan.geometry = menu_part_geometry();
        plan.erase_max_ms = plan.geometry.erase_max_ms;
        plan.word_max_us = plan.geometry.word_max_us;
        if (image_fits_flash(job.image, image, plan.geometry, &error) != 0 ||
            image_starts_a_block(job.image, image, plan.geometry, &error) != 0) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return EXIT_STATUS_FAILURE;
        }
        plan.blocks = plan_blocks(image, plan.geometry);
        if (!choose_plan_blocks(job, image, &plan)) return EXIT_STATUS_USAGE;
    }
    // A player cannot poll a write buffer's status: words go one by one.
    plan.method = program_method(plan.geometry);
    if (plan.method == ProgramMethod::write_buffer)
        plan.method = plan.geometry.unlock_bypass ? ProgramMethod::unlock_bypass : ProgramMethod::four_cycle;
    uint32_t words_written = 0;
    for (int c : plan.chosen) {
        const uint32_t n = static_cast<uint32_t>(c);
        const EraseBlock block = erase_block(plan.geometry, n);
        const std::vector<uint16_t> &before = n == plan.blocks.first_block ? plan.first_before
                                              : n == plan.blocks.last_block ? plan.last_before
                                                                            : std::vector<uint16_t>{};
        const std::vector<uint16_t> words = block_words(image, block, before);
        words_written += static_cast<uint32_t>(std::count_if(words.begin(), words.end(), word_to_write));
    }
    if (!svf_begin(job.out, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return EXIT_STATUS_FAILURE;
    }
    svf_comment(header(job, image, plan, words_written));
    job_tck_hz = job.tck_hz;
    // The reads' settling counted at the player's clock: a period no longer
    // than the clock's (rounded down), so the cycles last at least as long.
    const uint32_t former_period = scan_level_tck_period_ns;
    if (job.tck_hz != 0) scan_level_tck_period_ns = job.tck_hz >= 1000000000u ? 1 : 1000000000u / job.tck_hz;
    install_svf_cable();
    init_boundary_cells();
    prepare();
    for (int c : plan.chosen) program_block(job, plan, image, static_cast<uint32_t>(c));
    // Back to read mode, and the pins to the L64108's own core.
    flash_reset();
    scan_tap_reset();
    remove_scan_cable();
    scan_level_tck_period_ns = former_period;
    job_tck_hz = 0;
    if (!svf_finish(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return EXIT_STATUS_FAILURE;
    }
    const SvfTotals &t = svf_totals();
    std::printf("svf: %s\n", job.out.c_str());
    std::printf("%s: %s\n", job.from_target ? "bloques" : "sectores", blocks_text(job, plan).c_str());
    std::printf("palabras programadas: %u\n", words_written);
    std::printf("tamano: %llu bytes\n", static_cast<unsigned long long>(t.bytes));
    std::printf("exploraciones: %llu (%llu comprobadas)\n", static_cast<unsigned long long>(t.scans),
                static_cast<unsigned long long>(t.checked_scans));
    std::printf("tck: %llu\n", static_cast<unsigned long long>(t.tck));
    std::printf("esperas: %.3f s\n", t.wait_seconds);
    return EXIT_STATUS_OK;
}
