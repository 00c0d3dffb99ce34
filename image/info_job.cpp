#include <string>

#include "bscan/block_commands.h"
#include "bscan/flash_commands.h"
#include "bscan/flash_part.h"
#include "bscan/flash_query.h"
#include "cable/tck.h"
#include "host/signals.h"
#include "image/script_jobs.h"
#include "image/script_target.h"
#include "jtag/idcode_value.h"
#include "jtag/tap.h"
#include "prompt/script_print.h"

namespace {

const char *boot_name(BootBlocks boot) {
    switch (boot) {
    case BootBlocks::uniform: return "uniforme";
    case BootBlocks::bottom: return "inferior";
    case BootBlocks::top: return "superior";
    case BootBlocks::both: return "inferior y superior";
    }
    return "";
}

const char *commands_name(CommandSet commands) {
    switch (commands) {
    case CommandSet::amd: return "AMD";
    case CommandSet::intel: return "Intel";
    }
    return "";
}

// "8192x8, 65536x63": block size in bytes x count, in address order.
std::string regions_text(const CfiGeometry &g) {
    std::string text;
    for (int i = 0; i < g.region_count; ++i)
        text += (i == 0 ? "" : ", ") + std::to_string(g.regions[i].block_bytes) + "x" +
                std::to_string(g.regions[i].blocks);
    return text;
}

} // namespace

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
    if (!refuse_geometry(info)) return 1;
    const CfiGeometry &g = info.geometry;
    const EraseRegion &largest = largest_region(g);
    print_result("tamano: %u\n", g.size_bytes);
    print_result("sectores: %u x %u\n", largest.blocks, largest.block_bytes);
    print_result("borrado de sector: tipico %u ms, maximo %u ms\n", g.erase_typical_ms, g.erase_max_ms);
    print_result("programacion de palabra: tipico %u us, maximo %u us\n", g.word_typical_us, g.word_max_us);
    print_result("bloques: %u\n", g.blocks);
    print_result("regiones: %s\n", regions_text(g).c_str());
    print_result("arranque: %s\n", boot_name(g.boot));
    print_result("comandos: %s\n", commands_name(g.commands));
    print_result("bufer: %u\n", g.buffer_bytes);
    print_result("bypass: %s\n", g.unlock_bypass ? "si" : "no");
    if (pending_ending_signal() != 0) return 128 + pending_ending_signal();
    return 0;
}
