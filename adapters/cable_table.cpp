#include "adapters/cable_table.h"

#include <cstring>
#include <sys/stat.h>

#include "cable/cable.h"
#include "adapters/cable_openocd.h"
#ifdef FLASHBOX_WITH_FTDI
#include "adapters/cable_ftdi.h"
#endif
#include "host/program_end.h"

namespace {

constexpr const char *DEFAULT_PPDEV = "/dev/parport0";
constexpr unsigned DEFAULT_DIRECT_BASE = 0x378;

int open_parport(const std::string &, std::string *error) {
    struct stat st{};
    if (stat(DEFAULT_PPDEV, &st) == 0) return open_ppdev_cable(DEFAULT_PPDEV, error);
    int status = open_direct_cable(DEFAULT_DIRECT_BASE, error);
    // The user asked for no particular access: say why ppdev was not tried.
    if (status != 0) *error += std::string(" (no existe ") + DEFAULT_PPDEV + ")";
    return status;
}

int open_ppdev(const std::string &rest, std::string *error) {
    if (rest.size() <= 1) {
        *error = "flashbox: falta el dispositivo en --cable ppdev:DISPOSITIVO";
        return EXIT_STATUS_USAGE;
    }
    return open_ppdev_cable(rest.substr(1), error);
}

int open_direct(const std::string &rest, std::string *error) {
    const std::string text = rest.empty() ? rest : rest.substr(1);
    unsigned base = 0;
    if (!parse_direct_base(text, &base)) {
        *error = "flashbox: direccion de puerto no valida en --cable direct:" + text + " (hexadecimal, de 1 a FFFD)";
        return EXIT_STATUS_USAGE;
    }
    return open_direct_cable(base, error);
}

int open_sim(const std::string &rest, std::string *error) { return open_sim_cable(rest.empty() ? rest : rest.substr(1), error); }

int open_remote(const std::string &rest, std::string *error) {
    return open_remote_cable(rest.empty() ? rest : rest.substr(1), error);
}

int open_openocd(const std::string &rest, std::string *error) { return open_openocd_cable(rest, error); }

int open_ftdi(const std::string &rest, std::string *error) {
#ifdef FLASHBOX_WITH_FTDI
    return open_ftdi_cable(rest, error);
#else
    (void)rest;
    *error = "flashbox: este flashbox se construyo sin el cable ftdi (falta libftdi1)";
    return EXIT_STATUS_USAGE;
#endif
}

#ifdef FLASHBOX_WITH_FTDI
#define FTDI_SUMMARY_NOTE ""
#else
#define FTDI_SUMMARY_NOTE " (no en este flashbox: falta libftdi1)"
#endif

// --help's column for the details, and the width its lines keep within.
constexpr size_t DETAILS_COLUMN = 23;
constexpr size_t HELP_WIDTH = 75;

} // namespace

const CableKind CABLE_KINDS[] = {
    {"parport", true, "", "parport", "el puerto paralelo del PC, por defecto",
     "/dev/parport0 por ppdev si existe, si no acceso directo a 0x378 (por defecto)", open_parport},
    {"ppdev", false, ":", "ppdev:DISPOSITIVO", "un puerto paralelo por Linux ppdev",
     "un puerto por ppdev, p. ej. ppdev:/dev/parport1", open_ppdev},
    {"direct", false, ":", "direct:BASE", "acceso directo a un puerto paralelo (x86, root)",
     "acceso directo a BASE y BASE+1 (x86, root); BASE en hexadecimal, p. ej. direct:378", open_direct},
    {"sim", false, ":", "sim:FICHERO[,OPCION...]", "el receptor simulado, con su flash en FICHERO",
     "el receptor simulado, con su flash en FICHERO", open_sim},
    {"remote", false, ":", "remote:[EQUIPO:]PUERTO", "un cable por TCP con el protocolo remote_bitbang de OpenOCD",
     "un cable por TCP con el protocolo remote_bitbang de OpenOCD, p. ej. remote:127.0.0.1:5555; sin EQUIPO, "
     "este equipo (127.0.0.1)",
     open_remote},
    {"openocd", true, ":", "openocd[:EQUIPO[:PUERTO]]",
     "cualquier adaptador JTAG que maneje OpenOCD, por su servidor Tcl",
     "cualquier adaptador JTAG que maneje OpenOCD, por su servidor Tcl (por defecto 127.0.0.1:6666), con "
     "openocd/l64108.cfg cargado tras el del adaptador; openocd:PUERTO es ese puerto en este equipo",
     open_openocd},
    {"ftdi", true, ":,", "ftdi[:VID:PID][,serial=S][,channel=A|B][,tck=HZ][,layout=PLACA]",
     "un FT2232H o FT232H en modo MPSSE" FTDI_SUMMARY_NOTE,
     "un FT2232H o FT232H en modo MPSSE (por defecto 0403:6010, canal A, 30 MHz, placa ft2232h)", open_ftdi},
};
const size_t CABLE_KIND_COUNT = sizeof CABLE_KINDS / sizeof CABLE_KINDS[0];

const CableKind *find_cable_kind(const std::string &text, std::string *rest) {
    for (const CableKind &kind : CABLE_KINDS) {
        const size_t n = std::strlen(kind.name);
        if (text.compare(0, n, kind.name) != 0) continue;
        // A name alone that needs more is still that cable: its opener
        // says what is missing.
        if (text.size() == n || std::strchr(kind.separators, text[n]) != nullptr) {
            *rest = text.substr(n);
            return &kind;
        }
    }
    return nullptr;
}

std::string cable_names_text() {
    std::string text;
    for (const CableKind &kind : CABLE_KINDS) {
        if (!text.empty()) text += ", ";
        text += kind.name;
        if (!kind.bare) text += kind.separators;
    }
    return text;
}

std::string cable_list_text() {
    std::string text;
    for (const CableKind &kind : CABLE_KINDS) {
        std::string line = kind.form;
        line += line.size() < 27 ? std::string(27 - line.size(), ' ') : std::string("  ");
        text += line + kind.summary + "\n";
    }
    return text;
}

std::string cable_help_text() {
    std::string text;
    for (const CableKind &kind : CABLE_KINDS) {
        std::string line = std::string("  ") + kind.form;
        if (line.size() + 1 > DETAILS_COLUMN) {
            text += line + "\n";
            line.clear();
        }
        line.resize(DETAILS_COLUMN, ' ');
        size_t column = DETAILS_COLUMN; // where the next word goes
        const std::string details = kind.details;
        size_t at = 0;
        while (at < details.size()) {
            size_t end = details.find(' ', at);
            if (end == std::string::npos) end = details.size();
            const std::string word = details.substr(at, end - at);
            if (column > DETAILS_COLUMN && column + 1 + word.size() > HELP_WIDTH) {
                text += line + "\n";
                line.assign(DETAILS_COLUMN, ' ');
                column = DETAILS_COLUMN;
            }
            if (column > DETAILS_COLUMN) {
                line += ' ';
                ++column;
            }
            line += word;
            column += word.size();
            at = end + 1;
        }
        text += line + "\n";
    }
    return text;
}

int open_cable(const std::string &name, std::string *error) {
    std::string rest;
    const CableKind *kind = find_cable_kind(name, &rest);
    if (kind == nullptr) {
        *error = "flashbox: cable desconocido: " + name + " (los cables: " + cable_names_text() +
                 "; flashbox --list-cables los describe)";
        return EXIT_STATUS_USAGE;
    }
    if (rest.empty() && !kind->bare) {
        *error = std::string("flashbox: se espera --cable ") + kind->form + ", no " + name;
        return EXIT_STATUS_USAGE;
    }
    return kind->open(rest, error);
}
