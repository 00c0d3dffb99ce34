#include "console/listings.h"

#include <cstdio>

#include "adapters/ftdi_layouts.h"
#include "sim/flash_parts.h"

namespace {

std::string line(const std::string &name, const std::string &description) {
    char text[160];
    std::snprintf(text, sizeof text, "%-24s %s\n", name.c_str(), description.c_str());
    return text;
}

std::string size_text(uint32_t bytes) {
    if (bytes >= 0x100000) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes >> 10) + " KiB";
}

// Where the small blocks sit, or the one block size of a uniform part.
std::string blocks_text(const SimPart &p) {
    unsigned count = 0;
    for (const BlockRun &run : p.layout) count += run.count;
    std::string out = std::to_string(count) + " bloques";
    if (p.layout.size() == 1) return out + " iguales de " + size_text(p.layout.front().bytes);
    return out + (p.layout.front().bytes < p.layout.back().bytes ? ", arranque abajo" : ", arranque arriba");
}

} // namespace

std::string ftdi_layout_listing() {
    std::string out;
    for (int i = 0; i < FTDI_LAYOUT_COUNT; ++i) {
        const FtdiLayout &l = FTDI_LAYOUTS[i];
        char id[32];
        std::snprintf(id, sizeof id, "%04x:%04x, canal %c", l.vid, l.pid, l.channel == 0 ? 'A' : 'B');
        out += line(l.name, std::string(l.board) + ", " + id);
    }
    return out;
}

std::string sim_part_listing() {
    std::string out;
    for (const SimPart &p : sim_parts()) {
        char id[16];
        std::snprintf(id, sizeof id, "%04X:%04X", p.manufacturer_id, p.device_id[0]);
        std::string d = size_text(p.bytes) + ", " + blocks_text(p) + ", ordenes " +
                        (p.commands == CommandSet::intel ? "Intel" : "AMD") + " " + id;
        if (p.buffer_words) d += ", bufer de escritura de " + std::to_string(p.buffer_words) + " palabras";
        if (p.locked_at_power_up) d += ", bloques bloqueados al arrancar";
        out += line(p.name, d);
    }
    return out;
}
