#include "image/svf_job.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "bscan/boundary_scan.h"
#include "bscan/bypass_program.h"
#include "bscan/flash_commands.h"
#include "bscan/flash_part.h"
#include "bscan/pipelined_read.h"
#include "bscan/polled_erase.h"
#include "bscan/sector_map.h"
#include "cable/cable_svf.h"
#include "cable/scan_cable.h"
#include "cable/svf_writer.h"
#include "cable/tck_period.h"
#include "host/clock.h"
#include "host/program_end.h"
#include "image/program_plan.h"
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
    tm t{};
    gmtime_r(&now, &t);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &t);
    return text;
}

std::string header(const SvfJob &job, const LoadedImage &image, const ProgramPlan &plan, uint32_t words_written) {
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
        "direccion %08X, longitud %u bytes, sectores %d a %d, %u palabras a programar, verificacion %s\n"
        "escrito el %s\n"
        "esperas: borrado %.3f s por sector, programacion %u us por palabra (tiempos maximos del CFI de la flash)%s\n"
        "para ejecutarlo con OpenOCD, tras la configuracion del adaptador y l64108.cfg:\n"
        "  openocd -f ADAPTADOR.cfg -f openocd/l64108.cfg -c init \\\n"
        "    -c \"svf -tap l64108.tap %s quiet progress\" -c shutdown\n"
        "(sin quiet OpenOCD escribe en su registro cada linea del fichero)\n"
        "una diferencia en la verificacion termina la ejecucion con \"tdo check error at line N\";\n"
        "el comentario \"verifica DIRECCION\" antes de esa linea dice que palabra es",
        job.image.file.c_str(), FLASH_PART.cpu_base + 2 * image.start_word,
        static_cast<unsigned>(2 * image.words.size()), plan.first_sector, plan.last_sector, words_written,
        job.verify_full ? "full" : "none", utc_now().c_str(), FLASH_PART.times.erase_max_ms / 1000.0,
        FLASH_PART.times.word_max_us, clock, job.out.c_str());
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

void program_sector(const LoadedImage &image, int n, bool verify_full) {
    const SectorMap &row = SECTOR_MAP[n];
    char text[80];
    std::snprintf(text, sizeof text, "sector %d (%08X): borrado", n, row.cpu_address);
    svf_comment(text);
    start_sector_erase(n);
    // A player cannot poll: the longest erase the flash may take.
    wait_at_least_us(static_cast<uint64_t>(FLASH_PART.times.erase_max_ms) * 1000);
    std::snprintf(text, sizeof text, "sector %d: programacion", n);
    svf_comment(text);
    enter_unlock_bypass();
    for (uint32_t w = row.first_word; w <= row.last_word; ++w) {
        uint16_t planned = planned_word(image, w);
        if (!word_needs_programming(planned)) continue;
        program_word_in_bypass(w, planned, 0);
        // The flash ignores commands while it programs; the scans alone are
        // shorter than its longest program time at any fast TCK.
        wait_at_least_us(FLASH_PART.times.word_max_us);
    }
    leave_unlock_bypass();
    if (!verify_full) return;
    std::snprintf(text, sizeof text, "sector %d: verificacion", n);
    svf_comment(text);
    const uint32_t count = row.last_word - row.first_word + 1;
    std::vector<uint16_t> expected(count), read(count);
    for (uint32_t i = 0; i < count; ++i) expected[i] = planned_word(image, row.first_word + i);
    // Each check names the word it verifies, the first word first.
    svf_label_checks(FLASH_PART.cpu_base + 2 * row.first_word, 2);
    read_words_expecting(row.first_word, count, expected.data(), read.data());
}

} // namespace

int run_svf_job(const SvfJob &job) {
    LoadedImage image;
    std::string error;
    if (!load_script_image(job.image, &image, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return EXIT_STATUS_FAILURE;
    }
    const ProgramPlan plan = plan_program(image);
    uint32_t words_written = 0;
    for (int n = plan.first_sector; n <= plan.last_sector; ++n) words_written += planned_writes(image, n);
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
    for (int n = plan.first_sector; n <= plan.last_sector; ++n) program_sector(image, n, job.verify_full);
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
    std::printf("sectores: %d a %d\n", plan.first_sector, plan.last_sector);
    std::printf("palabras programadas: %u\n", words_written);
    std::printf("tamano: %llu bytes\n", static_cast<unsigned long long>(t.bytes));
    std::printf("exploraciones: %llu (%llu comprobadas)\n", static_cast<unsigned long long>(t.scans),
                static_cast<unsigned long long>(t.checked_scans));
    std::printf("tck: %llu\n", static_cast<unsigned long long>(t.tck));
    std::printf("esperas: %.3f s\n", t.wait_seconds);
    return EXIT_STATUS_OK;
}
