#include "cable/cable.h"

#include <cstdlib>
#include <sys/stat.h>

#include "cable/cable_openocd.h"
#ifdef FLASHBOX_WITH_FTDI
#include "cable/cable_ftdi.h"
#endif
#include "host/program_end.h"
#include "text/number_rule.h"

bool cable_times_simulated = false;

namespace {

constexpr const char *DEFAULT_PPDEV = "/dev/parport0";
constexpr unsigned DEFAULT_DIRECT_BASE = 0x378;

bool starts_with(const std::string &s, const char *prefix, std::string *rest) {
    std::string p(prefix);
    if (s.compare(0, p.size(), p) != 0) return false;
    *rest = s.substr(p.size());
    return true;
}

} // namespace

// A port base is an address: hexadecimal, 0x optional (direct:378 is the
// first parallel port, as direct:0x378). BASE+2 must still be a port.
bool parse_direct_base(const std::string &text, unsigned *base) {
    uint32_t v = 0;
    if (!parse_address_number(text, 0xFFFD, &v) || v == 0) return false;
    *base = v;
    return true;
}

int open_cable(const std::string &name, std::string *error) {
    std::string rest;
    if (name == "parport") {
        struct stat st{};
        if (stat(DEFAULT_PPDEV, &st) == 0) return open_ppdev_cable(DEFAULT_PPDEV, error);
        int status = open_direct_cable(DEFAULT_DIRECT_BASE, error);
        // The user asked for no particular access: say why ppdev was not tried.
        if (status != 0) *error += std::string(" (no existe ") + DEFAULT_PPDEV + ")";
        return status;
    }
    if (starts_with(name, "ppdev:", &rest)) {
        if (rest.empty()) {
            *error = "flashbox: falta el dispositivo en --cable ppdev:DISPOSITIVO";
            return EXIT_STATUS_USAGE;
        }
        return open_ppdev_cable(rest, error);
    }
    if (starts_with(name, "direct:", &rest)) {
        unsigned base = 0;
        if (!parse_direct_base(rest, &base)) {
            *error = "flashbox: direccion de puerto no valida en --cable direct:" + rest + " (hexadecimal, de 1 a FFFD)";
            return EXIT_STATUS_USAGE;
        }
        return open_direct_cable(base, error);
    }
    if (starts_with(name, "sim:", &rest)) return open_sim_cable(rest, error);
    if (starts_with(name, "remote:", &rest)) return open_remote_cable(rest, error);
    if (starts_with(name, "openocd", &rest)) return open_openocd_cable(rest, error);
    if (starts_with(name, "ftdi", &rest) && (rest.empty() || rest[0] == ':' || rest[0] == ',')) {
#ifdef FLASHBOX_WITH_FTDI
        return open_ftdi_cable(rest, error);
#else
        *error = "flashbox: este flashbox se construyo sin el cable ftdi (falta libftdi1)";
        return EXIT_STATUS_USAGE;
#endif
    }
    *error = "flashbox: cable desconocido: " + name;
    return EXIT_STATUS_USAGE;
}
