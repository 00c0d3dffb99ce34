#include <string>

#include "flash/block_commands.h"
#include "flash/flash_names.h"
#include "flash/flash_part.h"
#include "flash/flash_query.h"
#include "host/signals.h"
#include "flash/pipelined_read.h"
#include "jobs/job_checksum.h"
#include "jobs/job_result.h"
#include "jobs/script_jobs.h"
#include "jobs/script_target.h"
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

const char *boot_key(BootBlocks boot) {
    switch (boot) {
    case BootBlocks::uniform: return "uniform";
    case BootBlocks::bottom: return "bottom";
    case BootBlocks::top: return "top";
    case BootBlocks::both: return "both";
    }
    return "";
}

// How the part's unlock bypass is known: "no", "cfi", "identifier", "probe".
const char *bypass_key(const FlashRecord &g) {
    if (g.bypass_source == FactSource::probe) return "probe";
    if (!g.unlock_bypass) return "no";
    return g.bypass_source == FactSource::identifier ? "identifier" : "cfi";
}

const char *commands_name(CommandSet commands) {
    switch (commands) {
    case CommandSet::amd: return "AMD";
    case CommandSet::intel: return "Intel";
    }
    return "";
}

// Whether the part takes unlock bypass, and what says so.
const char *bypass_text(const FlashRecord &g) {
    if (g.bypass_source == FactSource::probe) return "por probar";
    if (!g.unlock_bypass) return "no";
    return g.bypass_source == FactSource::identifier ? "si (por el identificador)" : "si (CFI)";
}

// "8192x8, 65536x63": block size in bytes x count, in address order.
std::string regions_text(const FlashRecord &g) {
    std::string text;
    for (int i = 0; i < g.region_count; ++i)
        text += (i == 0 ? "" : ", ") + std::to_string(g.regions[i].block_bytes) + "x" +
                std::to_string(g.regions[i].blocks);
    return text;
}

// Words per pipelined run of the whole-flash sums, as the reads of a dump.
constexpr uint32_t CHUNK_WORDS = 1024;

// The sums of every word of the flash, as a raw dump of it would give them;
// false when an ending signal stopped the reads.
bool print_flash_checksum(const FlashRecord &g) {
    JobChecksum sum;
    uint16_t chunk[CHUNK_WORDS];
    const uint32_t words = g.size_bytes / 2;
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
    uint32_t id = identify_script_target();
    print_result("idcode: %08X %s\n", id, id == FLASH_PART.idcode ? "ok" : "error");
    nlohmann::ordered_json &out = job_result();
    out["idcode"] = json_hex(id);
    out["idcode_ok"] = id == FLASH_PART.idcode;
    if (id != FLASH_PART.idcode) {
        print_error("flashbox: el chip no contesta como un L64108; revisa el cable y la alimentacion\n");
        return 1;
    }
    FlashInfo info{};
    query_script_target(&info);
    print_result("fabricante: %04X\n", info.manufacturer);
    print_result("dispositivo: %04X\n", info.device);
    out["manufacturer"] = json_hex(info.manufacturer, 4);
    out["device"] = json_hex(info.device, 4);
    print_result("nombre: %s\n", flash_part_name(info.manufacturer, info.device).c_str());
    out["name"] = flash_part_name(info.manufacturer, info.device);
    if (!refuse_geometry(info)) return 1;
    const FlashRecord &g = info.geometry;
    const EraseRegion &largest = largest_region(g);
    print_result("tamano: %u\n", g.size_bytes);
    print_result("sectores: %u x %u\n", largest.blocks, largest.block_bytes);
    print_result("borrado de sector: tipico %u ms, maximo %u ms\n", g.erase_typical_ms, g.erase_max_ms);
    print_result("programacion de palabra: tipico %u us, maximo %u us\n", g.word_typical_us, g.word_max_us);
    print_result("bloques: %u\n", g.blocks);
    print_result("regiones: %s\n", regions_text(g).c_str());
    print_result("arranque: %s%s\n", boot_name(g.boot),
                 g.boot_source == FactSource::identifier ? " (por el identificador)" : "");
    print_result("comandos: %s\n", commands_name(g.commands));
    print_result("bufer: %u\n", g.buffer_bytes);
    print_result("bypass: %s\n", bypass_text(g));
    out["size_bytes"] = g.size_bytes;
    out["largest_region"] = {{"blocks", largest.blocks}, {"block_bytes", largest.block_bytes}};
    out["erase_typical_ms"] = g.erase_typical_ms;
    out["erase_max_ms"] = g.erase_max_ms;
    out["word_typical_us"] = g.word_typical_us;
    out["word_max_us"] = g.word_max_us;
    out["block_count"] = g.blocks;
    nlohmann::ordered_json regions = nlohmann::ordered_json::array();
    for (int i = 0; i < g.region_count; ++i)
        regions.push_back({{"block_bytes", g.regions[i].block_bytes}, {"blocks", g.regions[i].blocks}});
    out["regions"] = regions;
    out["boot"] = boot_key(g.boot);
    out["boot_from_identifier"] = g.boot_source == FactSource::identifier;
    out["commands"] = g.commands == CommandSet::intel ? "intel" : "amd";
    out["buffer_bytes"] = g.buffer_bytes;
    out["bypass"] = bypass_key(g);
    if (job.checksum && !print_flash_checksum(g)) return stop_for_signal("ninguno");
    if (pending_ending_signal() != 0) return 128 + pending_ending_signal();
    return 0;
}
