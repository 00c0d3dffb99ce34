/*
 * Holds the two switches that choose a cable: port for single bit-level accesses, scan_cable for
 * whole scans; installing a scan cable nulls port, so stray bit-level writes vanish.
 */
#include "cable/port.h"

#include "cable/scan_cable.h"

namespace {
void null_write(void *, uint8_t) {}
uint8_t null_read(void *) { return 0; }

ScanCable installed_scan_cable{};
} // namespace

PortBackend port{null_write, null_read, nullptr};
const ScanCable *scan_cable = nullptr;

void install_null_port() { port = PortBackend{null_write, null_read, nullptr}; }

void install_scan_cable(const ScanCable &cable) {
    installed_scan_cable = cable;
    scan_cable = &installed_scan_cable;
    install_null_port();
}

void remove_scan_cable() { scan_cable = nullptr; }
