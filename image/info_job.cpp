#include "bscan/flash_commands.h"
#include "bscan/flash_part.h"
#include "bscan/flash_query.h"
#include "cable/tck.h"
#include "host/signals.h"
#include "image/script_jobs.h"
#include "jtag/idcode_value.h"
#include "jtag/tap.h"
#include "prompt/script_print.h"

int run_info_job() {
    defer_ending_signals();
    power_up_reset();
    tap_reset();
    uint32_t id = read_idcode();
    print_result("idcode: %08X %s\n", id, id == FLASH_PART.idcode ? "ok" : "error");
    if (id != FLASH_PART.idcode) {
        print_error("flashbox: el chip no contesta como un L64108; revisa el cable y la alimentacion\n");
        return 1;
    }
    load_bypass();
    flash_reset();
    FlashInfo info{};
    query_flash(&info);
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
    if (pending_ending_signal() != 0) return 128 + pending_ending_signal();
    return 0;
}
